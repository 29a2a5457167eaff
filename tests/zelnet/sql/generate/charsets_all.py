# Writes records/charsets_all.test: one block of records per character set of the
# runtime's catalogue. Run from tests/zelnet/sql: python3 generate/charsets_all.py
samples = [
 ("DEC_MCS","café"),("KANJI","日本"),("HANZI","中文"),("KOREAN","한국"),("HANYU","中文"),
 ("DEC_KANJI","日本"),("DEC_HANZI","中文"),("DEC_KOREAN","한국"),("DEC_SICGCC","中文"),("DEC_HANYU","中文"),
 ("KATAKANA","ｶﾀｶﾅ"),("SQL_TEXT","abc"),("ISOLATIN1","café"),("ASCII","abc"),("SIMPLE_LATIN","abc"),
 ("ISOLATINARABIC","عرب"),("ISOLATINGREEK","Ωμέγα"),("ISOLATINCYRILLIC","Жук"),("ISOLATINHEBREW","שלום"),
 ("TACTIS","ไทย"),("DEVANAGARI","abc"),("UNICODE","Ωx日"),("BIG5","中文"),("SHIFT_JIS","日本"),
 ("WIN_ARABIC","عرب"),("WIN_GREEK","Ωμέγα"),("WIN_CYRILLIC","Жук"),("WIN_HEBREW","שלום"),("WIN_LATIN1","“café”"),
 ("DOS_LATIN1","café"),("DOS_LATINUS","café"),("UTF8","😀 ok"),("AL24UTFFSS","Ωx"),("ARABIC","عرب"),("ISOLATIN9","€uro"),
 ("UNSPECIFIED","abc"),("HEX","abc"),
]
# sets the runtime's translation does not reach (both paths refuse them)
untranslatable = set('KATAKANA,ISOLATINARABIC,ISOLATINGREEK,ISOLATINCYRILLIC,ISOLATINHEBREW,TACTIS,ARABIC,HANYU,DEC_HANZI,DEC_KOREAN,DEC_SICGCC,DEC_HANYU,SIMPLE_LATIN,DEVANAGARI'.split(','))
out = ['''# Every character set of the runtime's catalogue as a column's set. Where the runtime
# translates into the set, a literal and a parameter are stored in the set and compare
# equal to the same text, and a text the set cannot hold is refused (-302), never cut.
# Where it does not, both are refused: the literal by the engine (-302), the parameter
# by the bridge before it reaches the engine (its own error, no SQL code: 0). A literal
# that is not valid UTF-8 (an invalid octet, an overlong form) is refused for every set.
''']
for n,(cs,t) in enumerate(samples):
    tb = "cs%d" % n
    d = dict(tb=tb, cs=cs, t=t)
    out.append('''statement ok
create table %(tb)s (v varchar(24) character set %(cs)s)
''' % d)
    if cs == "HEX":
        # HEX is the octets' hexadecimal form: a literal's text does not come back from
        # it and is refused; the bridge sends a parameter's octets in that form
        out.append('''statement error -302 cannot be translated
insert into %(tb)s values ('%(t)s')

statement ok
insert into %(tb)s values (?)
?? %(t)s
''' % d)
    elif cs in untranslatable:
        out.append('''statement error -302
insert into %(tb)s values ('%(t)s')

statement error 0 Cannot translate
insert into %(tb)s values (?)
?? %(t)s
''' % d)
    else:
        out.append('''statement ok
insert into %(tb)s values ('%(t)s')

statement ok
insert into %(tb)s values (?)
?? %(t)s

query
select count(*) from %(tb)s where v = '%(t)s'
----
2

query
select count(*) from %(tb)s where v = ?
?? %(t)s
----
2
''' % d)
        if cs not in ("UTF8",):
            out.append('''statement error -302
insert into %(tb)s values ('a😀b')
''' % d)
    out.append('''statement error -302 not valid UTF-8
insert into %(tb)s values ('aINVALID1b')

statement error -302 not valid UTF-8
insert into %(tb)s values ('aINVALID2b')
''' % d)
data = "\n".join(out).encode('utf-8').replace(b'INVALID1', b'\xff').replace(b'INVALID2', b'\xc0\xaf')
open('records/charsets_all.test','wb').write(data)
