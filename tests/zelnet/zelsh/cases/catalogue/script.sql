create table people (id integer not null, name varchar(40) character set utf8, born date, salary decimal(9,2));
create table "MixedCase" (k char(3) character set isolatin1, f real, n bigint(2), q timestamp(4));
.tables
.tables peo%
.tables %case
.describe people
.describe "MixedCase"
.describe nosuch
