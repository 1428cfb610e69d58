// log_view [--rows 100000] [--repeats 20] [--seed PATH]
//
// How long the log view page's reads take over a large operation log: a settings database made
// from the seed script with `rows` entries (every third a camera event), then each read the page
// makes (the newest page, the next older one, the newer one back, one kind only, the entries
// after the newest shown) timed `repeats` times on a connection of its own, as a worker makes
// them. Prints min/median/max in milliseconds, with the machine's load beside them.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Com/Layout/kelGuiLayoutBasic/config/LogPage.h"
#include "bench/common/bench_util.h"
#include "common/sqlite/CppSQLite3.h"
#include "platform/gui/text.h"

namespace {

std::string Arg(int argc, char** argv, const char* name, const char* fallback) {
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], name) == 0) return argv[i + 1];
  return fallback;
}

}  // namespace

int main(int argc, char** argv) {
  const int rows = std::stoi(Arg(argc, argv, "--rows", "100000"));
  const int repeats = std::stoi(Arg(argc, argv, "--repeats", "20"));
  const std::string seed = Arg(argc, argv, "--seed", TRELO_SEED_SQL);
  char folder[] = "/tmp/trelo-logview-XXXXXX";
  if (!::mkdtemp(folder)) return 1;
  const std::string db = std::string(folder) + "/TreloSys.db";
  {
    std::ifstream in(seed);
    std::stringstream script;
    script << in.rdbuf();
    CppSQLite3DB d;
    d.open(text::Utf8ToUtf16(db));
    d.execScript(script.str().c_str());
    d.execDML(u"with recursive i(n) as (select 1 union all select n + 1 from i where n < ?) "
              u"insert into Log (iTypeID, sEvent, iChl, sApp, sIp, sUser, sTime) select "
              u"case when n % 3 = 0 then 3000 else 1000 end, case when n % 3 = 0 then '@10026' else '@5149' end, "
              u"case when n % 3 = 0 then 3 else 0 end, 'Trelo Lite', '@5150', 'admin', '2026/03/29 10:00:00' from i;",
              {rows});
  }
  const int perPage = 20;
  CppSQLite3DB d;
  d.open(text::Utf8ToUtf16(db));
  struct Read {
    const char* what;
    LogPageRequest request;
  } reads[] = {
      {"newest page", {LogPaging::kFirst, 0, 0, 0, perPage, 1}},
      {"next older page", {LogPaging::kOlder, 0, rows, rows - perPage + 1, perPage, 1}},
      {"newer page from the middle", {LogPaging::kNewer, 0, rows / 2, 0, perPage, 1}},
      {"newest events only", {LogPaging::kFirst, 3000, 0, 0, perPage, 1}},
      {"oldest events (next from the start)", {LogPaging::kOlder, 3000, 0, perPage * 3, perPage, 1}},
  };
  std::printf("log view reads over %d entries, %d repeats, load %s\n", rows, repeats, bench::LoadAverage().c_str());
  for (const Read& r : reads) {
    std::vector<double> ms;
    size_t got = 0;
    for (int i = 0; i < repeats; ++i) {
      const double t = bench::Now();
      got = FetchLogPage(d, r.request).rows.size();
      ms.push_back((bench::Now() - t) * 1000);
    }
    std::printf("  %-38s %3zu rows  %s ms\n", r.what, got, bench::Format(bench::Summarize(ms)).c_str());
  }
  std::vector<double> ms;
  for (int i = 0; i < repeats; ++i) {
    const double t = bench::Now();
    FetchNewerLogRows(d, {3000, 3, rows - 10, perPage});
    ms.push_back((bench::Now() - t) * 1000);
  }
  std::printf("  %-38s %3d rows  %s ms\n", "entries after the newest shown", 3, bench::Format(bench::Summarize(ms)).c_str());
  d.close();
  std::filesystem::remove_all(folder);
  return 0;
}
