create table r (id integer, v varchar(10));
insert into r values (1, 'kept');
.autocommit off
insert into r values (2, 'undone');
update r set v = 'changed' where id = 1;
select * from r order by id;
.rollback
select * from r order by id;
insert into r values (3, 'committed');
.commit
delete from r where id = 1;
rollback;
select * from r order by id;
update r set v = 'again' where id = 3;
commit;
.autocommit on
select * from r order by id;
.autocommit maybe
