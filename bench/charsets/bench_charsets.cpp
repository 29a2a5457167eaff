// nelo_cs_translate against glibc iconv, side by side on 1 MiB of text for each pair:
// UTF8 -> UNICODE, UNICODE -> UTF8, DEC_MCS -> UNICODE, WIN_LATIN1 -> UNICODE and
// SHIFT_JIS -> DEC_KANJI (iconv: SHIFT_JIS -> EUC-JP), and the code pages: SHIFT_JIS (932),
// KOREAN (949) and WIN_CYRILLIC (1251) to and from UNICODE (iconv: the code page and
// UCS-2LE; iconv is what the library converts a single character with, its tables made
// from it). Both convert the same chunks of
// whole lines (nelo_cs_translate takes 16-bit lengths). Each goal line gives the ratio
// of iconv's median time to ours: 1 or more means at least iconv's throughput.
#include <benchmark/benchmark.h>

#include "bench_goals.h"

using bench::MedianReporter;
#include <iconv.h>
#include <sql_nelo/charsets.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Converts the whole text in one call. The buffer of four octets per input octet plus 16 leaves
// room for the growth of the encodings used here. The text must be convertible to its end, since
// iconv stops at the first character it cannot convert and the result then holds just the part
// before it.
Bytes iconv_all(const char* to, const char* from, const std::string& in) {
  iconv_t cd = iconv_open(to, from);
  Bytes out(in.size() * 4 + 16);
  char* ip = const_cast<char*>(in.data());
  char* op = reinterpret_cast<char*>(out.data());
  size_t il = in.size(), ol = out.size();
  iconv(cd, &ip, &il, &op, &ol);
  iconv_close(cd);
  // iconv has counted ol down to the unused room, so the difference is what it wrote: "abc" and a
  // newline to UCS-2LE start with 32 octets of room, leave 24 and keep 8.
  out.resize(out.size() - ol);
  return out;
}

// Lines of text in one encoding, cut into chunks of whole lines below 16 KiB.
struct Corpus {
  std::vector<Bytes> chunks;
  size_t total = 0;
};

// Cycles through the lines, converting one at a time, until finished chunks and the pending one
// together reach 1 MiB; the last line may overshoot that. A chunk is closed between lines, so no
// multi-octet character is split. utf8_lines must not be empty, as the index is taken modulo its
// size.
Corpus make_corpus(const std::vector<std::string>& utf8_lines, const char* charset) {
  Corpus c;
  Bytes chunk;
  for (size_t i = 0; c.total + chunk.size() < (1u << 20); ++i) {
    Bytes line = iconv_all(charset, "UTF-8", utf8_lines[i % utf8_lines.size()] + "\n");
    // 16000 octets still fit a 16-bit length after doubling. With 15,950 octets pending, a line of
    // 90 closes the chunk and opens the next one.
    if (chunk.size() + line.size() > 16000) {
      c.total += chunk.size();
      c.chunks.push_back(std::move(chunk));
      // A moved-from vector has unspecified contents; clearing it makes the next chunk start
      // empty.
      chunk.clear();
    }
    chunk.insert(chunk.end(), line.begin(), line.end());
  }
  // The loop ends right after a line was appended, so this last chunk is not empty.
  c.total += chunk.size();
  c.chunks.push_back(std::move(chunk));
  return c;
}

// Characters of one, two and three UTF-8 octets, all of them within the 16 bits of a UCS-2 unit.
const std::vector<std::string> kMixed = {
    "Invoice 2024-117: 3 × Kaffeemaschine für das Büro, Lieferung nach Zürich — total 1 249,50 CHF.",
    "Le café de la gare ouvre à 7 h; la crème brûlée coûte 4,20 € et l'addition arrive très vite.",
    "東京都渋谷区の本社で会議が行われ、新しい製品の発売日は来月に決まりました。",
    "SELECT name, city FROM customers WHERE country = 'España' ORDER BY name;",
    "Ölpreis steigt: Händler in Düsseldorf erwarten höhere Kosten für Heizöl im Frühjahr.",
    "お問い合わせは営業時間内にお電話ください。担当者が丁寧にご案内いたします。",
};
// ISO-8859-1 has no euro sign, hence the price in F.
const std::vector<std::string> kLatin = {
    "Le café de la gare ouvre à 7 h; la crème brûlée coûte 4,20 F et l'addition arrive très vite.",
    "Ölpreis steigt: Händler in Düsseldorf erwarten höhere Kosten für Heizöl im Frühjahr.",
    "Señor Muñoz viajó a Córdoba y compró una guitarra española en la tienda de la esquina.",
    "Invoice 2024-117: three coffee machines for the office, delivered to Zurich, total 1249.50.",
};
// Curly quotes, dashes, the ellipsis and the euro sign lie in 0x80 to 0x9F of CP1252, where
// ISO-8859-1 has control codes.
const std::vector<std::string> kWindows = {
    "“Le café” de la gare ouvre à 7 h – la crème brûlée coûte 4,20 € et l’addition arrive très vite…",
    "Ölpreis steigt: „Händler“ in Düsseldorf erwarten höhere Kosten für Heizöl im Frühjahr.",
    "Señor Muñoz viajó a Córdoba — y compró una guitarra española en la tienda de la esquina.",
};
const std::vector<std::string> kKorean = {
    "서울특별시 강남구에서 열린 회의에서 새로운 제품의 출시일이 다음 달로 결정되었습니다.",
    "문의 사항은 영업 시간 내에 전화해 주십시오. 담당자가 친절하게 안내해 드립니다.",
    "데이터베이스 연결 설정을 확인하고 문자 코드를 변환합니다: 가격 12,800원.",
};
const std::vector<std::string> kCyrillic = {
    "Совещание в главном офисе в Москве решило, что новый продукт выйдет в следующем месяце.",
    "По всем вопросам звоните в рабочее время: наш специалист вежливо вам ответит.",
    "Проверьте настройки подключения к базе данных; цена 12 800 руб. (с НДС).",
};
// Half-width katakana take one octet in Shift_JIS and two in EUC-JP, so this text can grow in
// translation, unlike its kanji.
const std::vector<std::string> kJapanese = {
    "東京都渋谷区の本社で会議が行われ、新しい製品の発売日は来月に決まりました。",
    "お問い合わせは営業時間内にお電話ください。担当者が丁寧にご案内いたします。",
    "ｶﾀｶﾅの商品名: ｺｰﾋｰﾒｰｶｰ ABC-100型、価格は12,800円（税込）です。",
    "データベースの接続設定を確認し、文字コードをShift_JISからEUC-JPへ変換します。",
};

// Declared ahead because same_as_iconv uses it before its definition.
std::map<std::string, Corpus>& corpora();

struct Pair {
  const char* name;
  // Character set numbers as nelo_cs_translate takes them.
  uint16_t src, dst;
  const char* iconv_from;
  const char* iconv_to;
  const std::vector<std::string>* lines;
  // Equal to iconv_from in each row: the corpus is made in the encoding it is then translated
  // from.
  const char* corpus_charset;
  // Rounded up to whole octets: a 2-octet UCS-2 unit becomes at most 3 in UTF-8, a factor of 1.5,
  // so that row says 2.
  int growth;  // destination octets per source octet, at most
};

// The name is the key of the corpus and part of both benchmark names, so it must be unique. The
// benchmarks keep pointers to these entries, which live as long as the program.
const Pair kPairs[] = {
    {"UTF8->UNICODE", 4097, 4096, "UTF-8", "UCS-2LE", &kMixed, "UTF-8", 2},
    {"UNICODE->UTF8", 4096, 4097, "UCS-2LE", "UTF-8", &kMixed, "UCS-2LE", 2},
    {"DEC_MCS->UNICODE", 0, 4096, "ISO-8859-1", "UCS-2LE", &kLatin, "ISO-8859-1", 2},
    {"WIN_LATIN1->UNICODE", 512, 4096, "CP1252", "UCS-2LE", &kWindows, "CP1252", 2},
    {"SHIFT_JIS->DEC_KANJI", 32760, 96, "SHIFT_JIS", "EUC-JP", &kJapanese, "SHIFT_JIS", 2},
    {"SHIFT_JIS->UNICODE", 32760, 4096, "CP932", "UCS-2LE", &kJapanese, "CP932", 2},
    {"UNICODE->SHIFT_JIS", 4096, 32760, "UCS-2LE", "CP932", &kJapanese, "UCS-2LE", 1},
    {"KOREAN->UNICODE", 66, 4096, "CP949", "UCS-2LE", &kKorean, "CP949", 2},
    {"UNICODE->KOREAN", 4096, 66, "UCS-2LE", "CP949", &kKorean, "UCS-2LE", 1},
    {"WIN_CYRILLIC->UNICODE", 516, 4096, "CP1251", "UCS-2LE", &kCyrillic, "CP1251", 2},
    {"UNICODE->WIN_CYRILLIC", 4096, 516, "UCS-2LE", "CP1251", &kCyrillic, "UCS-2LE", 1},
};

// A fast wrong translation cannot pass: every chunk translated by nelo_cs_translate must
// be what iconv makes of it (the texts hold no character either side lacks).
bool same_as_iconv(const Pair& p) {
  // main must have filled the corpora: operator[] would insert an empty one, and comparing no
  // chunks returns true.
  for (const Bytes& chunk : corpora()[p.name].chunks) {
    Bytes out(65535);
    // Holds the room in out before the call and the octets written after it. A 16000-octet chunk
    // with growth 2 offers 32,008.
    uint16_t len = static_cast<uint16_t>(std::min<size_t>(chunk.size() * p.growth + 8, 65535));
    nelo_cs_translate(chunk.data(), static_cast<uint16_t>(chunk.size()), p.src, out.data(), &len, p.dst, 1, 0);
    out.resize(len);
    if (out != iconv_all(p.iconv_to, p.iconv_from, std::string(chunk.begin(), chunk.end()))) return false;
  }
  return true;
}

// References into a std::map survive later insertions, so a benchmark can hold its corpus by
// reference.
std::map<std::string, Corpus>& corpora() {
  static std::map<std::string, Corpus> c;
  return c;
}

void BM_nelo(benchmark::State& state, const Pair* p) {
  const Corpus& c = corpora()[p->name];
  Bytes out(65535);
  for (auto _ : state) {
    for (const Bytes& chunk : c.chunks) {
      // Set again for each chunk, because the call replaces it with the length produced.
      uint16_t len = static_cast<uint16_t>(std::min<size_t>(chunk.size() * p->growth, 65535));
      cond_value st = nelo_cs_translate(chunk.data(), static_cast<uint16_t>(chunk.size()), p->src, out.data(), &len,
                                        p->dst, 1, 0);
      benchmark::DoNotOptimize(st);
      benchmark::DoNotOptimize(len);
    }
  }
  // Throughput counts source octets, in both benchmarks alike.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.total));
}

void BM_iconv(benchmark::State& state, const Pair* p) {
  const Corpus& c = corpora()[p->name];
  Bytes out(65535 * 2);
  // Opened once outside the timed loop, so that the cost of finding and loading a converter is not
  // measured.
  iconv_t cd = iconv_open(p->iconv_to, p->iconv_from);
  for (auto _ : state) {
    for (const Bytes& chunk : c.chunks) {
      // Null arguments put the converter back into its initial state, so no chunk depends on the
      // one before.
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
      // iconv advances both pointers and counts both lengths down, so they are set up anew for
      // each chunk. The cast just satisfies its signature; the input is not written to.
      char* ip = reinterpret_cast<char*>(const_cast<uint8_t*>(chunk.data()));
      char* op = reinterpret_cast<char*>(out.data());
      size_t il = chunk.size(), ol = out.size();
      benchmark::DoNotOptimize(iconv(cd, &ip, &il, &op, &ol));
    }
  }
  iconv_close(cd);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.total));
}


}  // namespace

// The corpora must exist before the run, as the benchmarks look them up by name. The comparison
// with iconv comes after the timing and decides whether a ratio is printed.
int main(int argc, char** argv) {
  for (const Pair& p : kPairs) {
    corpora()[p.name] = make_corpus(*p.lines, p.corpus_charset);
    benchmark::RegisterBenchmark((std::string("nelo/") + p.name).c_str(), BM_nelo, &p)
        ->Repetitions(7)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark((std::string("iconv/") + p.name).c_str(), BM_iconv, &p)
        ->Repetitions(7)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);
  }
  MedianReporter reporter;
  bench::run_interleaved(argc, argv, reporter, 0, false);  // repetitions as registered
  for (const Pair& p : kPairs) {
    // The registered name is the key of the median, such as "nelo/UTF8->UNICODE". A benchmark left
    // out by a command line filter yields 0 and its pair is skipped below.
    double ours = reporter.medians[std::string("nelo/") + p.name];
    double theirs = reporter.medians[std::string("iconv/") + p.name];
    if (ours <= 0 || theirs <= 0) continue;
    // Peer over ours, the inverse of bench::goal: 300 us for iconv against 150 us gives 2.00,
    // which is met.
    double ratio = theirs / ours;
    if (!same_as_iconv(p)) {
      std::printf("goal: %s throughput vs iconv ratio ? (MISSED: output differs from iconv's)\n", p.name);
      continue;
    }
    std::printf("goal: %s throughput vs iconv ratio %.2f (%s)\n", p.name, ratio, ratio >= 1.0 ? "met" : "MISSED");
  }
  benchmark::Shutdown();
  return 0;
}
