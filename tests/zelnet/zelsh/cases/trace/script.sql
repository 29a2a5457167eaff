-- Entry trace lines go to standard error; the SQLDA lines the shell reads for itself do
-- not, and neither does the password.
.timing on
create table t (a integer, b varchar(5));
.param 1, 'one'
insert into t values (?, ?);
select * from t;
