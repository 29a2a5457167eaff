-- Tables whose foreign keys refer round in a ring (made by dropping a parent and making
-- it again with a reference back) cannot be made again: .dump writes them and says so.
create table a (id integer not null primary key);
create table b (id integer not null primary key, a integer references a (id));
drop table a;
create table a (id integer not null primary key, b integer references b (id));
create table c (id integer not null primary key, b integer references b (id));
.dump
