-- Text in several character sets, written through parameters (UTF-16 into the bridge)
-- and read back as each column's bytes, translated for the terminal.
create table t (id integer, u varchar(20) character set utf8, l varchar(10) character set isolatin1,
                w varchar(10) character set win_latin1, x varchar(30) character set unicode,
                k varchar(20) character set dec_kanji, j varchar(20) character set shift_jis,
                c char(6) character set isolatin1);
.param 1, 'Zoë', 'Ærøskøbing', 'café', 'ünïcode', '日本語', 'カタカナ', 'Ærø'
insert into t values (?, ?, ?, ?, ?, ?, ?, ?);
.param 2, NULL, 'x', '', 'Ω', '漢字', 'ｶﾅ', 'ab'
insert into t values (?, ?, ?, ?, ?, ?, ?, ?);
select * from t order by id;
.param 'Zoë'
select id, u from t where u = ?;
.param 'Ærø'
select id, c from t where c = ?;
-- A text longer than its column is refused, and nothing is stored.
.param 3, 'this text is far too long for the column'
insert into t (id, l) values (?, ?);
select count(*) as n from t;
-- DEC_MCS (the set whose id is 0) and the euro sign of WIN_LATIN1.
create table m (c varchar(10) character set dec_mcs, w varchar(10) character set win_latin1);
.param 'Zoë', 'x€y'
insert into m values (?, ?);
select * from m;
