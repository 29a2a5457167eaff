-- Every numeric, date and time type of the engine, read back through the accessors.
create table n (i integer, b bigint, s smallint, t tinyint, m decimal(18,4), k numeric(5,0),
                 f double precision, r real, i2 integer(2));
insert into n values (-5, -5000000000, -7, -3, -12345.6789, 42, 1.5e300, 0.25, -1.25);
insert into n values (2147483647, 9223372036854775807, 32767, 127, 0.0001, -99999, -0.5, -3.5, 0.01);
insert into n values (NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL);
select * from n order by i;
create table d (id integer, day date, at timestamp(2), fine timestamp(6), clock time(0), vms date vms);
insert into d values (1, '2024-02-29', '2024-02-29 23:59:58.99', '1858-11-17 00:00:00.000001', '12:34:56', '2000-01-01 08:00:00.5');
insert into d values (2, '1999-12-31', '1970-01-01 00:00:00', '2038-01-19 03:14:07.123456', '00:00:00', NULL);
select * from d order by id;
select id, day from d where day > '2000-01-01';
-- Computed columns arrive as number texts.
select i * 2 as twice, m + 1 as m1, f / 3 as third, r * 2 as r2 from n where i = -5;
-- Dates, times and timestamps as parameters (milliseconds through the bridge).
.param 3, '2000-02-29', '2024-12-31 23:59:59.5', '1999-01-01 00:00:00.123', '07:08:09', '1900-03-01 12:00'
insert into d values (?, ?, ?, ?, ?, ?);
select * from d where id = 3;
.param 4, '2023-02-29', NULL, NULL, NULL, NULL
insert into d values (?, ?, ?, ?, ?, ?);
.param 4, '2023-02-28', NULL, NULL, '7 o''clock', NULL
insert into d values (?, ?, ?, ?, ?, ?);
