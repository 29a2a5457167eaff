create table dept (id integer not null, name varchar(20) character set utf8, primary key (id));
create table emp (id integer not null primary key, dept integer references dept (id),
  salary decimal(9,2) check (salary > 0), boss integer,
  constraint emp_boss foreign key (boss) references emp (id) on delete set null,
  constraint pay_cap check (salary < 100000));
create unique index dept_name on dept (name);
create index emp_pay on emp (salary desc, dept);
create index emp_low on emp (lower(dept));
create view top_pay as select id, salary from emp where salary > 5000;
create view top_ids (i) as select id from top_pay;
create trigger emp_t after insert on emp for each row begin update dept set name = name where id = new.dept; end;
.schema
.schema emp
.schema top_ids
.indexes
.indexes dept
.schema nosuch
.indexes nosuch
