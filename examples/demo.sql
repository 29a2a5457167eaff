-- A session with zelsh on a fresh database: run by ./run demo (examples/demo.sh).
.echo on
create table customers (id integer not null, name varchar(40) character set utf8,
                        city varchar(30) character set isolatin1,
                        kana varchar(30) character set shift_jis, since date);
create table products (code char(6) character set win_latin1 not null,
                       title varchar(40) character set dec_kanji,
                       label varchar(40) character set unicode,
                       price decimal(9,2), weight real);
create table orders (id integer not null, customer integer, product char(6) character set win_latin1,
                     qty smallint, ordered timestamp(2), rate double precision);
.tables
.describe orders

-- Values go in through parameters (.param): the shell hands texts to the bridge as
-- UTF-16, which the bridge translates into each column's character set, numbers as
-- number texts and dates as milliseconds.
.param 1, 'Zoë Ångström', 'Malmö', 'ゾエ', '2019-04-01'
insert into customers values (?, ?, ?, ?, ?);
.param 2, 'Jürgen Weiß', 'Düsseldorf', 'ユルゲン', '2021-11-30'
insert into customers values (?, ?, ?, ?, ?);
.param 3, '山田 太郎', 'Tokio', 'ヤマダ', NULL
insert into customers values (?, ?, ?, ?, ?);
.param 'TEA-01', '緑茶', 'Grüner Tee', 12.50, 0.25
insert into products values (?, ?, ?, ?, ?);
.param 'CUP-02', '湯呑み', 'Teeschale «Raku»', 34.90, 0.4
insert into products values (?, ?, ?, ?, ?);
.param 'POT-03', '急須', 'Kyūsu', 89.00, 1.2
insert into products values (?, ?, ?, ?, ?);
.param 100, 1, 'TEA-01', 3, '2024-02-29 09:15:00', 1.0
insert into orders values (?, ?, ?, ?, ?, ?);
.param 101, 1, 'CUP-02', 2, '2024-03-01 17:45:30.25', 0.9
insert into orders values (?, ?, ?, ?, ?, ?);
-- Values can be written in the statement too.
insert into orders values (102, 2, 'POT-03', 1, '2024-03-02 08:00:00', 1.0);
insert into orders values (103, 3, 'TEA-01', 10, '2024-03-02 12:30:00', 0.85);

select * from customers order by id;
select * from products order by code;

-- A join, and an aggregate over it.
select o.id, c.name, p.title, p.label, o.qty, p.price, o.ordered
  from orders o join customers c on c.id = o.customer join products p on p.code = o.product
 order by o.id;
select c.name, count(*) as orders, sum(o.qty) as items, avg(o.rate) as mean_rate, max(o.ordered) as latest
  from orders o join customers c on c.id = o.customer
 group by c.name order by c.name;

-- Updates, with their row counts.
.param 2
update orders set qty = qty * ? where product = 'TEA-01';
.param 79.50, 'POT-03'
update products set price = ? where code = ?;
select o.id, o.product, o.qty, p.price from orders o join products p on p.code = o.product order by o.id;

-- A transaction that is rolled back, and one that is committed.
.autocommit off
delete from orders where customer = 1;
select count(*) as orders_left from orders;
.rollback
select count(*) as orders_after_rollback from orders;
.param 3
update customers set since = '2024-01-01' where id = ?;
.commit
.autocommit on
select id, name, since from customers order by id;
