// The converter's run: WAV + pitch track + tone table -> per-frame records.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "matcher/records.h"
#include "platform/platform.h"
#include "shell/runprotocol.h"
#include "tonetable/layout.h"

namespace matcher {

struct ConvertOptions {
  std::string tablePath = "fm_table2.dat";
  // Threads of the analysis and the search, this one included (1: no other
  // thread); 0 for the CPUs the process may use. The records are the same
  // at every count.
  int threads = 0;
};

// The handler of the convert button: pathField is the path field's text.
// Reads T (the field without trailing white space, ending in ".wav" in any
// case), base + ".dat" and the table; writes base + ".bin" only when the run
// completes. Every outcome but kIgnored is told in one message.
shell::RunOutcome OnConvert(platform::Platform& ui, const std::string& pathField,
                            const ConvertOptions& options = {});

// The records of the run of frames in hand (record i is that of the run's
// frame i), written to the result's temporary file run by run: memory does
// not grow with the input's length.
extern std::vector<ResultRecord> g_results;

// The prepared table's per-entry odd flag and bin total (filled by each run).
extern std::int32_t g_oddFlag[tonetable::kEntryCount];
extern std::int32_t g_entryTotal[tonetable::kEntryCount];

// Our own refusals, after the WAV has passed its checks: the table's path
// followed by one of these.
inline constexpr const char* kTableSizeText = "ファイルのサイズが正しくありません";
inline constexpr const char* kTableUnusableText = "ファイルに比較できる音色がありません";

}  // namespace matcher
