-- Tables whose foreign keys refer round in a ring (made by adding to a parent a column
-- that refers back) cannot be made again by CREATE TABLE alone: .dump writes them and
-- says so.
create table a (id integer not null primary key);
create table b (id integer not null primary key, a integer references a (id));
alter table a add b integer references b (id);
create table c (id integer not null primary key, b integer references b (id));
.dump
