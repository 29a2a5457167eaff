// cldc's compiler core (compiler.h): a tokenizer, a recursive-descent parser into
// definitions, and the layout of the table's blocks with their offsets resolved.
#include "compiler.h"

#include <sql_nelo/cli.h>

#include <cstring>
#include <map>
#include <memory>

namespace cldc {
namespace {

// ---- tokens ----

enum class Tok { end, word, string, number, punct };

// A default-constructed token is the end token with empty text, which is what the lexer returns
// once the input is used up, however often it is asked.
struct Token {
  Tok kind = Tok::end;
  std::string text;  // a word as written, a string's content, a number's digits, a punctuator
  int line = 1, column = 1;
};

// Thrown by both fail() overloads and caught in compile(), so the first error unwinds out of any
// depth of parsing or emitting without status returns in between.
struct Error {
  Diagnostic d;
};

[[noreturn]] void fail(int line, int column, std::string message) { throw Error{Diagnostic{line, column, std::move(message)}}; }
// Points at the start of the token, so an unterminated string is reported at its opening quote and
// not where the line ran out.
[[noreturn]] void fail(const Token& t, std::string message) { fail(t.line, t.column, std::move(message)); }

// Hands out one token per next() call. It holds a view and no copy, so the source text has to
// outlive it.
class Lexer {
 public:
  explicit Lexer(std::string_view s) : s_(s) {}
  Token next() {
    skip();
    Token t;
    t.line = line_;
    t.column = column_;
    if (i_ >= s_.size()) return t;
    const char c = s_[i_];
    // Digits are word characters too, so the whole run is collected first and classed afterwards:
    // "12" becomes a number, while "2nd" and "12_" stay words.
    if (is_word(c)) {
      t.kind = Tok::word;
      while (i_ < s_.size() && is_word(s_[i_])) t.text.push_back(get());
      bool digits = true;
      for (char d : t.text) digits = digits && d >= '0' && d <= '9';
      if (digits) t.kind = Tok::number;
      return t;
    }
    if (c == '"') {
      t.kind = Tok::string;
      get();
      for (;;) {
        if (i_ >= s_.size() || s_[i_] == '\n') fail(t, "unterminated string");
        char d = get();
        if (d == '"') break;
        if (d == '\\') {
          if (i_ >= s_.size() || s_[i_] == '\n') fail(t, "unterminated string");
          d = get();
        }
        t.text.push_back(d);
      }
      return t;
    }
    // Punctuators are single characters, which is why is_punct() needs to compare only the first
    // character of the text.
    if (std::strchr("{}(),;=.", c) != nullptr) {
      t.kind = Tok::punct;
      t.text.push_back(get());
      return t;
    }
    // Bytes outside 32 to 126 are shown as '?', so the message stays printable ASCII whatever the
    // source holds.
    fail(t, std::string("unexpected character '") + (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) > 126 ? '?' : c) + "'");
  }

 private:
  static bool is_word(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$';
  }
  // Consumes one character and is the one place where the position moves, so line and column stay
  // in step with i_. Columns count bytes: a tab is one column, a two-byte UTF-8 character two.
  // Callers check i_ against the size first.
  char get() {
    const char c = s_[i_++];
    if (c == '\n') {
      ++line_;
      column_ = 1;
    } else {
      ++column_;
    }
    return c;
  }
  // Runs between tokens, so a '#' inside a quoted string is ordinary text. A comment stops before
  // its newline, which the next round of the loop consumes as white space.
  void skip() {
    while (i_ < s_.size()) {
      const char c = s_[i_];
      if (c == '#') {
        while (i_ < s_.size() && s_[i_] != '\n') get();
      } else if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
        get();
      } else {
        break;
      }
    }
  }
  std::string_view s_;
  size_t i_ = 0;
  int line_ = 1, column_ = 1;
};

// ---- definitions ----

struct Ref {
  std::string name;
  int line = 0, column = 0;
};

// A parameter, qualifier or keyword; kind tells which. The two Refs hold names as written in the
// source and are turned into blocks by the Emitter, so a definition may refer to a list or syntax
// that comes later.
struct EntityDef {
  uint8_t kind = 0;
  std::string name, label;
  uint16_t flags = 0;
  uint8_t type = 0;
  uint8_t position = 0;
  Ref keywords, syntax;
  std::string default_value;
  bool has_default_value = false;
  // Stays -1 until Emitter::emit() numbers the blocks; other blocks refer to this entity by that
  // number.
  int id = -1;  // its block
};

// One node of a disallow expression. Operators use operands, while a plain or "neg" reference uses
// path, whose first name is an entity of the verb and whose later names are keywords below it.
struct ExprDef {
  uint8_t op = 0;
  std::vector<ExprDef> operands;  // operators 2 to 6
  std::vector<Ref> path;          // operators 1 and 7
  int line = 0, column = 0;
};

// Holds a verb or a syntax; the two share one grammar, and the syntax flag decides the
// differences. A syntax has exactly one name, a verb one or more.
struct VerbDef {
  bool syntax = false;
  std::vector<std::string> names;
  uint16_t flags = 0;
  std::vector<EntityDef> parameters, qualifiers;
  std::unique_ptr<ExprDef> disallow;
  // A min of -1 means no "limits" clause was seen, and verb() then derives both numbers from the
  // parameters.
  int min = -1, max = -1;
  int id = -1;
  int line = 0, column = 0;
};

struct KeywordsDef {
  std::string name;
  std::vector<EntityDef> keywords;
  int id = -1;
  int line = 0, column = 0;
};

// Converts ASCII letters alone, independent of the locale, so names compare equal whatever case
// the source uses.
std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// Recursive descent with one token of lookahead: cur_ is the token not yet consumed, and each
// parsing method leaves it on the first token after its construct. Reading that first token can
// already throw, so the constructor has to run inside the try block of compile().
class Parser {
 public:
  explicit Parser(std::string_view s) : lex_(s) { advance(); }

  void file() {
    while (cur_.kind != Tok::end) {
      if (is("verb")) verb(false);
      else if (is("syntax")) verb(true);
      else if (is("keywords")) keywords();
      else fail(cur_, "expected 'verb', 'syntax' or 'keywords', found '" + cur_.text + "'");
    }
  }

  std::vector<VerbDef> verbs;     // verbs and syntaxes, in the order written
  std::vector<KeywordsDef> lists;

 private:
  // Compares the text as written, so the language's own words are recognized in lower case only.
  // Names are upper-cased later, in name(); thus NOT in an expression is an entity name, while not
  // is the operator.
  bool is(const char* word) const { return cur_.kind == Tok::word && cur_.text == word; }
  bool is_punct(char p) const { return cur_.kind == Tok::punct && cur_.text[0] == p; }
  void advance() { cur_ = lex_.next(); }
  void expect(char p) {
    if (!is_punct(p)) fail(cur_, std::string("expected '") + p + "'" + found());
    advance();
  }
  std::string found() const { return cur_.kind == Tok::end ? ", found the end" : ", found '" + cur_.text + "'"; }
  // Accepts numbers as well as words, so a keyword may be called 80. The limit of 255 comes from
  // the single count byte that append_counted() writes before the text.
  Ref name(const char* what) {
    if (cur_.kind != Tok::word && cur_.kind != Tok::number) fail(cur_, std::string("expected ") + what + found());
    Ref r{upper(cur_.text), cur_.line, cur_.column};
    if (r.name.size() > 255) fail(cur_, "name longer than 255 characters");
    advance();
    return r;
  }
  int number() {
    // The digit count is tested before std::stoi, which would throw its own exception on a very
    // long number instead of giving a diagnostic. The range 0 to 15 is what fits in four bits, as
    // Emitter::verb() packs both limits into one byte.
    if (cur_.kind != Tok::number || cur_.text.size() > 3) fail(cur_, "expected a number from 0 to 15" + found());
    const int n = std::stoi(cur_.text);
    if (n > 15) fail(cur_, "expected a number from 0 to 15" + found());
    advance();
    return n;
  }

  // Entered with cur_ on "verb" or "syntax". For a syntax, each kind of clause also sets the flag
  // for that part of the definition, and "replaces" sets the same flags without giving any
  // content.
  void verb(bool syntax) {
    advance();
    VerbDef v;
    v.syntax = syntax;
    const Ref first = name(syntax ? "a syntax name" : "a verb name");
    v.names.push_back(first.name);
    v.line = first.line;
    v.column = first.column;
    while (!syntax && is_punct(',')) {
      advance();
      v.names.push_back(name("a verb name").name);
    }
    if (!syntax && is("first")) {
      advance();
      v.flags |= NELO_CLI_VERB_FIRST_MATCH;
    }
    expect('{');
    uint8_t position = 0;
    int required = 0;
    while (!is_punct('}')) {
      if (is("parameter")) {
        advance();
        EntityDef e = entity(NELO_CLI_KIND_PARAMETER);
        // Positions run from 1 to 15, so that the derived maximum below also fits in its four
        // bits.
        if (++position > 15) fail(cur_, "more than 15 parameters");
        e.position = position;
        if (e.flags & NELO_CLI_ENT_REQUIRED) ++required;
        v.parameters.push_back(std::move(e));
        if (syntax) v.flags |= NELO_CLI_SYNTAX_PARAMETERS;
      } else if (is("qualifier")) {
        advance();
        v.qualifiers.push_back(entity(NELO_CLI_KIND_QUALIFIER));
        if (syntax) v.flags |= NELO_CLI_SYNTAX_QUALIFIERS;
      } else if (is("disallow")) {
        advance();
        if (v.disallow) fail(cur_, "a second disallow expression");
        v.disallow = std::make_unique<ExprDef>(expression());
        expect(';');
        if (syntax) v.flags |= NELO_CLI_SYNTAX_DISALLOW;
      } else if (is("limits")) {
        advance();
        v.min = number();
        v.max = number();
        if (v.min > v.max) fail(cur_, "minimum above maximum");
        expect(';');
        if (syntax) v.flags |= NELO_CLI_SYNTAX_PARAMETERS;
      } else if (syntax && is("replaces")) {
        advance();
        for (;;) {
          if (is("parameters")) v.flags |= NELO_CLI_SYNTAX_PARAMETERS;
          else if (is("qualifiers")) v.flags |= NELO_CLI_SYNTAX_QUALIFIERS;
          else if (is("disallow")) v.flags |= NELO_CLI_SYNTAX_DISALLOW;
          else fail(cur_, "expected 'parameters', 'qualifiers' or 'disallow'" + found());
          advance();
          if (!is_punct(',')) break;
          advance();
        }
        expect(';');
      } else {
        fail(cur_, "expected 'parameter', 'qualifier', 'disallow', 'limits'" + std::string(syntax ? ", 'replaces'" : "") +
                       " or '}'" + found());
      }
    }
    advance();
    // Without "limits", the minimum is the number of required parameters and the maximum the
    // number of all of them: two parameters with one required give 1 and 2.
    if (v.min < 0) {
      v.min = required;
      v.max = position;
    }
    verbs.push_back(std::move(v));
  }

  void keywords() {
    advance();
    KeywordsDef k;
    const Ref n = name("a keyword-list name");
    k.name = n.name;
    k.line = n.line;
    k.column = n.column;
    expect('{');
    while (!is_punct('}')) {
      if (!is("keyword")) fail(cur_, "expected 'keyword' or '}'" + found());
      advance();
      k.keywords.push_back(entity(NELO_CLI_KIND_KEYWORD));
    }
    advance();
    lists.push_back(std::move(k));
  }

  // Parses a name and its attributes up to and including the semicolon, for all three kinds of
  // entity. Attributes may come in any order; flags accumulate, and a repeated attribute with a
  // value replaces the earlier one.
  EntityDef entity(uint8_t kind) {
    EntityDef e;
    e.kind = kind;
    e.name = name("a name").name;
    // The label defaults to the name, so expressions can look an entity up by either one.
    e.label = e.name;
    while (!is_punct(';')) {
      if (cur_.kind != Tok::word) fail(cur_, "expected an attribute or ';'" + found());
      // A copy is needed because advance() overwrites cur_, and the attribute's text and position
      // are still used below.
      const Token a = cur_;
      advance();
      static const std::map<std::string, uint16_t> flags = {
          {"negatable", NELO_CLI_ENT_NEGATABLE}, {"default", NELO_CLI_ENT_DEFAULT}, {"required", NELO_CLI_ENT_REQUIRED},
          {"list", NELO_CLI_ENT_LIST},           {"concat", NELO_CLI_ENT_CONCAT},   {"global", NELO_CLI_ENT_GLOBAL},
          {"local", NELO_CLI_ENT_LOCAL}};
      if (auto f = flags.find(a.text); f != flags.end()) {
        e.flags |= f->second;
        continue;
      }
      // Checked before the '=' is expected, so a misspelled flag is reported as an unknown
      // attribute and not as a missing '='.
      if (a.text != "label" && a.text != "value" && a.text != "keywords" && a.text != "syntax" &&
          a.text != "default_value")
        fail(a, "unknown attribute '" + a.text + "'");
      expect('=');
      if (a.text == "label") {
        e.label = name("a label").name;
      } else if (a.text == "value") {
        static const std::map<std::string, uint8_t> types = {{"text", NELO_CLI_TYPE_TEXT},  {"file", NELO_CLI_TYPE_FILE},
                                                             {"number", NELO_CLI_TYPE_NUMBER}, {"rest", NELO_CLI_TYPE_REST},
                                                             {"quoted", NELO_CLI_TYPE_QUOTED}, {"acl", NELO_CLI_TYPE_ACL}};
        // At most three digits reach std::stoi, so it cannot overflow; 255 is the limit because
        // the type is stored in one byte.
        if (cur_.kind == Tok::number && cur_.text.size() <= 3 && std::stoi(cur_.text) <= 255) {
          e.type = static_cast<uint8_t>(std::stoi(cur_.text));
        } else if (auto t = types.find(cur_.text); cur_.kind == Tok::word && t != types.end()) {
          e.type = t->second;
        } else {
          fail(cur_, "expected a value type (text, file, number, rest, quoted, acl or 0 to 255)" + found());
        }
        advance();
        // Set here as well as at the end of the entity, because "value=0" leaves the type at zero
        // and would otherwise not show that a value is taken.
        e.flags |= NELO_CLI_ENT_VALUE;
      } else if (a.text == "keywords") {
        e.keywords = name("a keyword-list name");
      } else if (a.text == "syntax") {
        e.syntax = name("a syntax name");
      } else {  // default_value
        if (cur_.kind != Tok::string) fail(cur_, "expected a quoted default value" + found());
        if (cur_.text.size() > 255) fail(cur_, "default value longer than 255 characters");
        e.default_value = cur_.text;
        e.has_default_value = true;
        advance();
      }
    }
    advance();
    // Only an entity whose flags word is not zero takes a value.
    if (e.type != 0 || !e.keywords.name.empty() || e.has_default_value) e.flags |= NELO_CLI_ENT_VALUE;
    return e;
  }

  // expr := term { "or" term }; term := factor { "and" factor };
  // factor := "not" factor | "(" expr ")" | ("any2" | "xor") "(" expr { "," expr } ")"
  //         | ["neg"] path
  ExprDef expression() { return chain("or", NELO_CLI_OP_OR, &Parser::term); }
  // Sits below expression(), so "and" binds tighter than "or": "a or b and c" becomes an OR of a
  // and the AND of b and c.
  ExprDef term() { return chain("and", NELO_CLI_OP_AND, &Parser::first_factor); }
  // Gives factor() the parameterless form that chain() needs for its member pointer, and starts
  // the count of nested "not" at zero.
  ExprDef first_factor() { return factor(0); }
  // operand { word operand }, one operator block for two or more operands.
  ExprDef chain(const char* word, uint8_t op, ExprDef (Parser::*operand)()) {
    ExprDef first = (this->*operand)();
    // A lone operand is returned as it is, so no operator block with a single operand arises here.
    // "a or b or c" gives one OR with three operands, not two nested ones.
    if (!is(word)) return first;
    ExprDef e;
    e.op = op;
    e.line = first.line;
    e.column = first.column;
    e.operands.push_back(std::move(first));
    while (is(word)) {
      advance();
      e.operands.push_back((this->*operand)());
    }
    return e;
  }
  // Two counters bound the recursion, so that hostile nesting ends in a diagnostic and not in a
  // stack overflow. depth counts a run of "not"; parentheses, "any2" and "xor" go back through
  // expression(), which restarts depth, so nesting_ counts those across the calls.
  ExprDef factor(int depth) {
    if (depth > 64) fail(cur_, "expression nested too deeply");
    ExprDef e;
    e.line = cur_.line;
    e.column = cur_.column;
    if (is("not")) {
      advance();
      e.op = NELO_CLI_OP_NOT;
      e.operands.push_back(factor(depth + 1));
      return e;
    }
    if (is_punct('(')) {
      advance();
      if (++nesting_ > 64) fail(cur_, "expression nested too deeply");
      ExprDef inner = expression();
      --nesting_;
      expect(')');
      // Parentheses leave no node of their own; they only shape the tree.
      return inner;
    }
    if (is("any2") || is("xor")) {
      e.op = is("xor") ? NELO_CLI_OP_XOR : NELO_CLI_OP_ANY2;
      advance();
      expect('(');
      if (++nesting_ > 64) fail(cur_, "expression nested too deeply");
      e.operands.push_back(expression());
      while (is_punct(',')) {
        advance();
        e.operands.push_back(expression());
      }
      --nesting_;
      expect(')');
      return e;
    }
    e.op = NELO_CLI_OP_PRESENT;
    if (is("neg")) {
      advance();
      e.op = NELO_CLI_OP_NEGATED;
    }
    e.path.push_back(name("a qualifier, parameter or expression"));
    while (is_punct('.')) {
      advance();
      e.path.push_back(name("a keyword name"));
      // Tested after the name is added, so seven names pass and the eighth fails.
      if (e.path.size() > 7) fail(cur_, "a path of more than seven entities");
    }
    return e;
  }

  Lexer lex_;
  Token cur_;
  int nesting_ = 0;
};

// ---- layout ----

struct Object {
  std::vector<uint8_t> bytes;
  std::vector<std::pair<uint32_t, int>> fixups;  // u32 field at -> object
  uint32_t offset = 0;
};

// Writes the low 16 bits, low byte first, whatever the byte order of the machine running the
// compiler. The bytes must already exist, since nothing is appended.
void put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Works in three passes: number the named definitions, fill in the blocks, then assign offsets and
// patch the references. It keeps pointers into the parser's two vectors, so these must outlive it
// and must not change size meanwhile.
class Emitter {
 public:
  Emitter(std::vector<VerbDef>& verbs, std::vector<KeywordsDef>& lists) : verbs_(verbs), lists_(lists) {}

  std::vector<uint8_t> emit() {
    // All lists, syntaxes and entities get their numbers before any block is filled, so references
    // resolve regardless of the order in the source.
    for (KeywordsDef& k : lists_) {
      if (lists_by_name_.count(k.name)) fail(k.line, k.column, "keyword list " + k.name + " defined twice");
      lists_by_name_[k.name] = &k;
      k.id = new_object();
      for (EntityDef& e : k.keywords) e.id = new_object();
    }
    size_t verb_count = 0;
    for (VerbDef& v : verbs_) {
      v.id = new_object();
      if (v.syntax) {
        if (syntax_by_name_.count(v.names[0])) fail(v.line, v.column, "syntax " + v.names[0] + " defined twice");
        syntax_by_name_[v.names[0]] = &v;
      } else {
        ++verb_count;
      }
      for (EntityDef& e : v.parameters) e.id = new_object();
      for (EntityDef& e : v.qualifiers) e.id = new_object();
    }
    if (verb_count == 0) fail(1, 1, "no verb defined");
    // The vector's size field has 16 bits: with 8 bytes of header and 4 per verb, 16381 verbs give
    // 65532 bytes and one more would not fit.
    if (verb_count > (65535 - 8) / 4) fail(1, 1, "too many verbs");
    // The vector: header, then one offset per verb (it is also the verb-count vector).
    const int vector = new_object();
    // Valid only until the next new_object(), which may move the elements of objects_.
    Object& vec = objects_[vector];
    vec.bytes.assign(8 + 4 * verb_count, 0);
    put16(vec.bytes, 0, static_cast<uint32_t>(vec.bytes.size()));
    vec.bytes[2] = NELO_CLI_CLASS_VECTOR;
    size_t slot = 0;
    for (VerbDef& v : verbs_)
      if (!v.syntax) objects_[vector].fixups.emplace_back(static_cast<uint32_t>(8 + 4 * slot++), v.id);

    for (KeywordsDef& k : lists_) {
      Object& o = objects_[k.id];
      o.bytes.assign(sizeof(nelo_cli_keywords), 0);
      put16(o.bytes, 0, sizeof(nelo_cli_keywords));
      o.bytes[2] = NELO_CLI_CLASS_KEYWORDS;
      if (!k.keywords.empty()) o.fixups.emplace_back(offsetof(nelo_cli_keywords, first), k.keywords[0].id);
      chain(k.keywords);
    }
    // Has to finish before offsets are assigned, because verb() still creates blocks for the
    // disallow expressions.
    for (VerbDef& v : verbs_) verb(v);

    // Header, vector, then every block in creation order, each on a 4-byte boundary.
    uint32_t at = sizeof(nelo_cli_table_header);
    objects_[vector].offset = at;
    at += static_cast<uint32_t>(objects_[vector].bytes.size());
    for (size_t i = 0; i < objects_.size(); ++i) {
      if (static_cast<int>(i) == vector) continue;
      // Rounds up to a multiple of 4: 45 becomes 48, and 48 stays. The gap keeps the zeros the
      // table is filled with.
      at = (at + 3) & ~3u;
      objects_[i].offset = at;
      at += static_cast<uint32_t>(objects_[i].bytes.size());
    }
    std::vector<uint8_t> table(at, 0);
    put32(table, offsetof(nelo_cli_table_header, size), at);
    put32(table, offsetof(nelo_cli_table_header, verb_counts), objects_[vector].offset);
    put32(table, offsetof(nelo_cli_table_header, verbs), objects_[vector].offset);
    for (Object& o : objects_) {
      // Offsets count from the start of the table. Patching happens only now because a target may
      // lie behind the block that refers to it.
      for (auto& [field, target] : o.fixups) put32(o.bytes, field, objects_[target].offset);
      std::memcpy(table.data() + o.offset, o.bytes.data(), o.bytes.size());
    }
    return table;
  }

 private:
  int new_object() {
    objects_.emplace_back();
    return static_cast<int>(objects_.size() - 1);
  }

  // Writes one count byte and then the characters, with no terminator. The count would wrap above
  // 255, so the parser limits names, labels and default values to that length.
  static void append_counted(std::vector<uint8_t>& b, const std::string& s) {
    b.push_back(static_cast<uint8_t>(s.size()));
    b.insert(b.end(), s.begin(), s.end());
  }

  // Links the entities in source order: each gets the number of its successor, and the last gets
  // -1, which leaves its next field zero.
  void chain(std::vector<EntityDef>& list) {
    for (size_t i = 0; i < list.size(); ++i) entity(list[i], i + 1 < list.size() ? list[i + 1].id : -1);
  }

  // Fills the fixed part and then appends the texts, noting the block's size before each one as
  // its offset from the block's start. With a fixed part of N bytes and the name FILE, the name is
  // at N and the label at N + 5.
  void entity(EntityDef& e, int next) {
    // Holding this reference is fine because no object is created before the method returns.
    Object& o = objects_[e.id];
    std::vector<uint8_t>& b = o.bytes;
    b.assign(sizeof(nelo_cli_entity), 0);
    b[2] = NELO_CLI_CLASS_ENTITY;
    b[3] = e.kind;
    put16(b, 4, e.flags);
    b[offsetof(nelo_cli_entity, position)] = e.position;
    b[offsetof(nelo_cli_entity, value_type)] = e.type;
    put16(b, offsetof(nelo_cli_entity, name), static_cast<uint32_t>(b.size()));
    append_counted(b, e.name);
    put16(b, offsetof(nelo_cli_entity, label), static_cast<uint32_t>(b.size()));
    append_counted(b, e.label);
    if (e.has_default_value) {
      put16(b, offsetof(nelo_cli_entity, default_area), static_cast<uint32_t>(b.size()));
      // The offset stored above points at this zero byte, and the counted text follows it.
      b.push_back(0);
      append_counted(b, e.default_value);
    }
    // Written last, since the size is known only after the texts have been appended.
    put16(b, 0, static_cast<uint32_t>(b.size()));
    if (next >= 0) o.fixups.emplace_back(offsetof(nelo_cli_entity, next), next);
    if (!e.keywords.name.empty()) {
      const auto it = lists_by_name_.find(e.keywords.name);
      if (it == lists_by_name_.end()) fail(e.keywords.line, e.keywords.column, "no keyword list " + e.keywords.name);
      o.fixups.emplace_back(offsetof(nelo_cli_entity, keywords), it->second->id);
    }
    if (!e.syntax.name.empty()) {
      const auto it = syntax_by_name_.find(e.syntax.name);
      if (it == syntax_by_name_.end()) fail(e.syntax.line, e.syntax.column, "no syntax " + e.syntax.name);
      o.fixups.emplace_back(offsetof(nelo_cli_entity, syntax), it->second->id);
    }
  }

  void verb(VerbDef& v) {
    chain(v.parameters);
    chain(v.qualifiers);
    // The block and its fixups are built in local variables because expression() below creates
    // objects, which may reallocate objects_ and invalidate a reference into it.
    std::vector<uint8_t> b(sizeof(nelo_cli_verb), 0);
    b[2] = NELO_CLI_CLASS_VERB;
    b[3] = NELO_CLI_KIND_VERB;
    put16(b, 4, v.flags);
    // Minimum in the low four bits, maximum in the high four: 1 and 2 give 0x21.
    b[offsetof(nelo_cli_verb, limits)] = static_cast<uint8_t>(v.min | (v.max << 4));
    put16(b, offsetof(nelo_cli_verb, names), static_cast<uint32_t>(b.size()));
    // The names form a counted string of counted strings. COPY and CP take 5 + 3 = 8 bytes, so the
    // outer count is 8, and it must fit in one byte too.
    size_t total = 0;
    for (const std::string& n : v.names) total += 1 + n.size();
    if (total > 255) fail(v.line, v.column, "the names of verb " + v.names[0] + " are longer than 255 characters together");
    b.push_back(static_cast<uint8_t>(total));
    for (const std::string& n : v.names) append_counted(b, n);
    put16(b, 0, static_cast<uint32_t>(b.size()));
    std::vector<std::pair<uint32_t, int>> fixups;
    if (!v.parameters.empty()) fixups.emplace_back(offsetof(nelo_cli_verb, parameters), v.parameters[0].id);
    if (!v.qualifiers.empty()) fixups.emplace_back(offsetof(nelo_cli_verb, qualifiers), v.qualifiers[0].id);
    if (v.disallow) fixups.emplace_back(offsetof(nelo_cli_verb, disallow), expression(*v.disallow, v));
    objects_[v.id].bytes = std::move(b);
    objects_[v.id].fixups = std::move(fixups);
  }

  // Returns the first entity whose name or label matches, or null if there is none.
  const EntityDef* find(const std::vector<EntityDef>& list, const std::string& name) {
    for (const EntityDef& e : list)
      if (e.name == name || e.label == name) return &e;
    return nullptr;
  }

  // Writes the block for one node, after those of its operands, and returns its number. Names are
  // looked up among the parameters and qualifiers of v alone.
  int expression(const ExprDef& x, const VerbDef& v) {
    const int id = new_object();
    std::vector<int> operands;
    if (x.op == NELO_CLI_OP_PRESENT || x.op == NELO_CLI_OP_NEGATED) {
      const EntityDef* e = find(v.parameters, x.path[0].name);
      // Parameters are searched first, so one hides a qualifier of the same name.
      if (e == nullptr) e = find(v.qualifiers, x.path[0].name);
      if (e == nullptr) fail(x.path[0].line, x.path[0].column, "no parameter or qualifier " + x.path[0].name);
      operands.push_back(e->id);
      // Each further name is looked up in the keyword list of the entity before it: for A.B.C, B
      // comes from A's list and C from B's, and the block gets three operands. An entity without a
      // keyword list ends in the error below.
      for (size_t i = 1; i < x.path.size(); ++i) {
        const auto it = lists_by_name_.find(e->keywords.name);
        const EntityDef* k = it == lists_by_name_.end() ? nullptr : find(it->second->keywords, x.path[i].name);
        if (k == nullptr) fail(x.path[i].line, x.path[i].column, "no keyword " + x.path[i].name + " in the value of " + e->name);
        operands.push_back(k->id);
        e = k;
      }
    } else {
      for (const ExprDef& o : x.operands) operands.push_back(expression(o, v));
    }
    if (operands.size() > (65535 - 8) / 4) fail(x.line, x.column, "too many operands");
    // Taken only after the operands are done, because the recursion creates objects and may move
    // this one.
    Object& o = objects_[id];
    o.bytes.assign(8 + 4 * operands.size(), 0);
    put16(o.bytes, 0, static_cast<uint32_t>(o.bytes.size()));
    o.bytes[2] = NELO_CLI_CLASS_EXPRESSION;
    o.bytes[3] = x.op;
    put16(o.bytes, 6, static_cast<uint32_t>(operands.size()));
    for (size_t i = 0; i < operands.size(); ++i) o.fixups.emplace_back(static_cast<uint32_t>(8 + 4 * i), operands[i]);
    return id;
  }

  std::vector<VerbDef>& verbs_;
  std::vector<KeywordsDef>& lists_;
  std::vector<Object> objects_;
  std::map<std::string, KeywordsDef*> lists_by_name_;
  std::map<std::string, VerbDef*> syntax_by_name_;
};

}  // namespace

// Both stages run inside the try block, and table is assigned only from a finished result, so an
// error in either leaves it empty. The parser lives as long as the emitter, which works on its
// vectors.
bool compile(std::string_view source, std::vector<uint8_t>& table, Diagnostic& diagnostic) {
  table.clear();
  try {
    Parser p(source);
    p.file();
    Emitter e(p.verbs, p.lists);
    table = e.emit();
    return true;
  } catch (const Error& error) {
    diagnostic = error.d;
    return false;
  }
}

}  // namespace cldc
