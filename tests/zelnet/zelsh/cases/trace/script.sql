-- Entry trace lines go to standard error, results to standard output; the password
-- shows nowhere.
.timing on
create table t (a integer, b varchar(5));
.param 1, 'one'
insert into t values (?, ?);
select * from t;
