create table people (id integer, name varchar(20), salary decimal(9,2));
create view rich as select name from people where salary > 1000;
create view poor (who) as select name from people where salary <= 10;
.views
.views R%
.views nothing
drop view rich;
.views
create view paid (salary) as select salary from people;
insert into people values (1, 'ann', 1234567.89);
select salary from paid;
.views PAID
