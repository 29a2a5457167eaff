// nelo_cli_parse of a ten-qualifier command line against getopt_long on the equivalent
// argument vector. Both results are checked against each other before timing, so that a
// fast wrong answer cannot pass.
#include <benchmark/benchmark.h>
#include <getopt.h>

#include "bench_goals.h"
#include <sql_nelo/cli.h>

#include <cstdio>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

extern "C" {
// Must define the qualifiers and parameters that the labels below and FROM and TO ask for.
extern const unsigned char bench_cli_table[];
}

namespace {

// Ten qualifiers and two parameters, the same request as the vector below.
const std::string command =
    "COPY -LOG -COUNT=5 -OUTPUT=out.txt -TYPE=BRIEF -NOCONFIRM -NOTE=hello -BLOCK=512 -VERBOSE -FORCE "
    "-MODE=fast from.dat to.dat";
// The first entry stands for the program name, which getopt_long skips. Values are in lower case
// because cli_result folds the parser's values to it.
const char* const arguments[] = {"copy",         "--log",     "--count=5",   "--output=out.txt", "--type=brief",
                                 "--noconfirm",  "--note=hello", "--block=512", "--verbose",        "--force",
                                 "--mode=fast",  "from.dat",  "to.dat"};
// With a null flag getopt_long returns the letter, which is the key in the result map; the row of
// zeros ends the table.
const option long_options[] = {
    {"log", no_argument, nullptr, 'l'},       {"count", required_argument, nullptr, 'c'},
    {"output", required_argument, nullptr, 'o'}, {"type", required_argument, nullptr, 't'},
    {"noconfirm", no_argument, nullptr, 'n'}, {"note", required_argument, nullptr, 'N'},
    {"block", required_argument, nullptr, 'b'}, {"verbose", no_argument, nullptr, 'v'},
    {"force", no_argument, nullptr, 'f'},     {"mode", required_argument, nullptr, 'm'},
    {nullptr, 0, nullptr, 0}};
// Runs parallel to keys: entry i of both names the same option, so they must be changed together.
const char* const labels[] = {"LOG", "COUNT", "OUTPUT", "TYPE", "CONFIRM", "NOTE", "BLOCK", "VERBOSE", "FORCE", "MODE"};
const char keys[] = {'l', 'c', 'o', 't', 'n', 'N', 'b', 'v', 'f', 'm'};

// getopt_long's result: option key -> value ("" for none), then the operands.
std::map<char, std::string> run_getopt(std::vector<std::string>* operands) {
  // A fresh vector on each call, since getopt_long may reorder the pointers to move operands
  // behind the options.
  std::vector<char*> argv;
  for (const char* a : arguments) argv.push_back(const_cast<char*>(a));
  argv.push_back(nullptr);
  std::map<char, std::string> out;
  // The scan position is global and stands at the end after a call; without this a second call
  // would find no options.
  optind = 0;  // full re-initialisation
  int c;
  // The empty string admits no short options. "--count=5" returns 'c' with optarg "5".
  while ((c = getopt_long(static_cast<int>(argv.size() - 1), argv.data(), "", long_options, nullptr)) != -1)
    out[static_cast<char>(c)] = optarg != nullptr ? optarg : "";
  // optind now indexes the first operand, here 11, after the program name and ten options. The
  // timed loop passes null and skips the copying.
  if (operands != nullptr)
    for (int i = optind; i < static_cast<int>(argv.size() - 1); ++i) operands->push_back(argv[i]);
  return out;
}

// Borrows the memory, which must outlive the descriptor, and serves for input and output buffers
// alike. The length has 16 bits, so n may be at most 65535.
dsc_descriptor text(const char* s, size_t n) {
  return dsc_descriptor{static_cast<uint16_t>(n), DSC_K_DTYPE_T, DSC_K_CLASS_S, const_cast<char*>(s)};
}

// The result stays inside the library: the later queries pass just a label, so they answer for the
// latest parse.
cond_value parse_command() {
  const dsc_descriptor d = text(command.data(), command.size());
  return nelo_cli_parse(&d, bench_cli_table);
}

std::string value_of(const char* label) {
  const dsc_descriptor l = text(label, std::strlen(label));
  char buf[64];
  dsc_descriptor out = text(buf, sizeof buf);
  uint16_t n = 0;
  // A failed query gives "", which is also what run_getopt stores for an option without a value.
  return NELO_COND_SUCCESS(nelo_cli_get_value(&l, &out, &n)) ? std::string(buf, n) : std::string();
}

// The parser's result in getopt's terms (negated CONFIRM is the option "noconfirm").
std::map<char, std::string> cli_result(std::vector<std::string>* operands) {
  std::map<char, std::string> out;
  for (size_t i = 0; i < 10; ++i) {
    const dsc_descriptor l = text(labels[i], std::strlen(labels[i]));
    const cond_value p = nelo_cli_present(&l);
    // CONFIRM counts when negated, as its peer is the option "noconfirm"; the others count when
    // present.
    const bool wanted = keys[i] == 'n' ? p == NELO$_NEGATED : p == NELO$_PRESENT;
    if (!wanted) continue;
    std::string v = value_of(labels[i]);
    // Makes BRIEF equal to getopt's brief. The operands below are compared as returned, without
    // folding.
    for (char& ch : v) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    out[keys[i]] = v;
  }
  if (operands != nullptr) {
    operands->push_back(value_of("FROM"));
    operands->push_back(value_of("TO"));
  }
  return out;
}

bool same_answers() {
  if (parse_command() != 1) return false;
  std::vector<std::string> a, b;
  const auto ours = cli_result(&a);
  const auto peer = run_getopt(&b);
  // The count of ten keeps two equally incomplete results from passing as equal.
  return ours.size() == 10 && ours == peer && a == b;
}

void BM_nelo_cli_parse(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(parse_command());
}
BENCHMARK(BM_nelo_cli_parse);

// Builds the same kind of map as run_getopt, so this pair compares parsing together with fetching
// the values.
void BM_nelo_cli_parse_and_query(benchmark::State& state) {
  for (auto _ : state) {
    parse_command();
    benchmark::DoNotOptimize(cli_result(nullptr));
  }
}
BENCHMARK(BM_nelo_cli_parse_and_query);

void BM_getopt_long(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(run_getopt(nullptr));
}
BENCHMARK(BM_getopt_long);

}  // namespace

int main(int argc, char** argv) {
  // Comes before any timing; a difference ends the program with status 1.
  if (!same_answers()) {
    std::printf("goal: nelo_cli_parse of 10 qualifiers vs getopt_long ratio ? (MISSED: the results differ)\n");
    return 1;
  }
  // Silences getopt_long's own error messages.
  opterr = 0;
  bench::MedianReporter reporter;
  bench::run_interleaved(argc, argv, reporter);
  // Time of ours over getopt_long's: 3.0 us against 1.2 us gives 2.50, which is met.
  bench::goal(reporter, "nelo_cli_parse of 10 qualifiers vs getopt_long (within 3)", "BM_nelo_cli_parse",
              "BM_getopt_long", 3.0);
  bench::goal(reporter, "nelo_cli_parse and 10 queries with values vs getopt_long", "BM_nelo_cli_parse_and_query",
              "BM_getopt_long", 0);
  benchmark::Shutdown();
  return 0;
}
