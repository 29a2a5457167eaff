create table e (id integer not null, name varchar(5));
insert into e values (1, 'one');
selec * from e;
insert into e values (2, 'two', 3);
insert into e values (NULL, 'x');
.frobnicate
.param 1, 'unclosed
.param 1, two
.param 4
insert into e values (?, ?);
.describe
select * from nosuch;
-- Everything before and between the errors is there.
insert into e values (5, 'five');
select * from e order by id;
