// Short files in bulk: korvel converts many 1.4 s clips (85 frames each) of
// the benchmark's speech, all on one command line, against the benchmark's
// table. Prints the CPU time per file and the process's peak memory for
// 1, 8 and all the clips, and checks every result against a run of korvel
// on that clip alone; then the wall time of all the clips at 1, 2, 4, 8 and
// all usable threads, with the scaling efficiency.
//
//   bulk_bench [CLIPS [KORVEL]]   (default 48 clips, the korvel of this build)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/scaling.h"
#include "benchdata.h"

namespace {

namespace fs = std::filesystem;
constexpr std::int64_t kClipFrames = 85;

struct Usage {
  double wallSeconds = 0;
  double cpuSeconds = 0;
  double peakMiB = 0;
  int status = -1;
};

const char* g_korvel = YV_KORVEL;

// Runs korvel with the given arguments in `dir`, its standard error to a file.
Usage Korvel(const fs::path& dir, const std::vector<std::string>& args) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    std::FILE* err = std::freopen("korvel.err", "w", stderr);
    if (err == nullptr) _exit(127);
    std::vector<char*> argv{const_cast<char*>(g_korvel)};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    execv(g_korvel, argv.data());
    _exit(127);
  }
  int status = 0;
  rusage ru{};
  wait4(pid, &status, 0, &ru);
  Usage u;
  u.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  u.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  u.cpuSeconds = ru.ru_utime.tv_sec + ru.ru_utime.tv_usec * 1e-6 + ru.ru_stime.tv_sec + ru.ru_stime.tv_usec * 1e-6;
  u.peakMiB = ru.ru_maxrss / 1024.0;
  return u;
}

std::vector<char> Read(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(f), {});
}

void Write(const fs::path& p, const void* data, std::size_t n) {
  std::ofstream f(p, std::ios::binary);
  f.write(static_cast<const char*>(data), static_cast<std::streamsize>(n));
}

void Put32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::vector<std::uint8_t> Wav(const std::uint8_t* samples, std::size_t bytes) {
  std::vector<std::uint8_t> w(44 + bytes);
  std::memcpy(&w[0], "RIFF", 4);
  Put32(&w[4], static_cast<std::uint32_t>(36 + bytes));
  std::memcpy(&w[8], "WAVEfmt ", 8);
  Put32(&w[16], 16);
  w[20] = 1;
  w[22] = 1;
  Put32(&w[24], 44100);
  Put32(&w[28], 88200);
  w[32] = 2;
  w[34] = 16;
  std::memcpy(&w[36], "data", 4);
  Put32(&w[40], static_cast<std::uint32_t>(bytes));
  std::memcpy(&w[44], samples, bytes);
  return w;
}

}  // namespace

int main(int argc, char** argv) {
  const int clips = argc > 1 ? std::atoi(argv[1]) : 48;
  if (argc > 2) g_korvel = argv[2];
  if (clips < 2) {
    std::fprintf(stderr, "usage: bulk_bench [CLIPS (2 or more) [KORVEL]]\n");
    return 64;
  }
  const auto& in = benchdata::Get();
  const fs::path dir = fs::path(YV_BENCH_CACHE_DIR) / "bulk";
  fs::create_directories(dir);
  Write(dir / "fm_table2.dat", in.rawTable.data(), in.rawTable.size() * 2);
  // Clips taken at even steps through the speech, so they differ.
  std::vector<std::string> names;
  const std::int64_t step = (in.frames - kClipFrames) / std::max(1, clips - 1);
  for (int i = 0; i < clips; ++i) {
    const std::int64_t first = (i * step) % (in.frames - kClipFrames + 1);
    char name[32];
    std::snprintf(name, sizeof name, "clip%02d", i);
    names.push_back(std::string(name) + ".wav");
    const auto wav = Wav(in.speech.data() + first * 1470, kClipFrames * 1470);
    Write(dir / (std::string(name) + ".wav"), wav.data(), wav.size());
    Write(dir / (std::string(name) + ".dat"), in.pitchTrack.data() + first * 66, kClipFrames * 66);
  }
  const std::uintmax_t inputBytes = fs::file_size(dir / names[0]) + fs::file_size(dir / "clip00.dat");

  // Each clip alone: the reference results.
  std::vector<std::vector<char>> alone;
  double aloneCpu = 0, alonePeak = 0;
  for (const auto& n : names) {
    const Usage u = Korvel(dir, {n});
    if (u.status != 0) {
      std::fprintf(stderr, "korvel %s failed (status %d); see %s\n", n.c_str(), u.status,
                   (dir / "korvel.err").c_str());
      return 1;
    }
    aloneCpu += u.cpuSeconds;
    alonePeak = std::max(alonePeak, u.peakMiB);
    alone.push_back(Read(dir / (n.substr(0, n.size() - 4) + ".bin")));
  }
  std::printf("%d clips of %lld frames (1.4 s), table 64 MiB, largest input %.2f MiB\n", clips,
              static_cast<long long>(kClipFrames), inputBytes / 1048576.0);
  std::printf("  one process per clip:      CPU %.3f s per file, peak %.1f MiB\n", aloneCpu / clips, alonePeak);

  bool same = true;
  for (int count : {1, 8, clips}) {
    if (count > clips) continue;
    for (int i = 0; i < count; ++i) fs::remove(dir / (names[i].substr(0, names[i].size() - 4) + ".bin"));
    const Usage u = Korvel(dir, std::vector<std::string>(names.begin(), names.begin() + count));
    if (u.status != 0) {
      std::fprintf(stderr, "korvel on %d files failed (status %d)\n", count, u.status);
      return 1;
    }
    for (int i = 0; i < count; ++i) {
      if (Read(dir / (names[i].substr(0, names[i].size() - 4) + ".bin")) != alone[i]) {
        std::fprintf(stderr, "MISMATCH: %s differs from its run alone\n", names[i].c_str());
        same = false;
      }
    }
    std::printf("  %2d files on one command line: CPU %.2f s in all, %.3f s per file, peak %.1f MiB"
                " (%.1f MiB above table + input)\n",
                count, u.cpuSeconds, u.cpuSeconds / count, u.peakMiB, u.peakMiB - 64.0 - inputBytes / 1048576.0);
  }
  std::printf(same ? "  results: every file byte-identical to its run alone\n" : "  results: MISMATCH\n");

  // All the clips on one command line at each thread count (the best of 3).
  const std::vector<int> counts = bench::ThreadCounts();
  std::vector<double> seconds, cpuSeconds;
  for (int threads : counts) {
    std::vector<std::string> args{"--threads", std::to_string(threads)};
    args.insert(args.end(), names.begin(), names.end());
    double best = 1e300, bestCpu = 0;
    for (int r = 0; r < 3; ++r) {
      const Usage u = Korvel(dir, args);
      if (u.status != 0) {
        std::fprintf(stderr, "korvel --threads %d failed (status %d)\n", threads, u.status);
        return 1;
      }
      if (u.wallSeconds < best) {
        best = u.wallSeconds;
        bestCpu = u.cpuSeconds;
      }
    }
    seconds.push_back(best);
    cpuSeconds.push_back(bestCpu);
    for (int i = 0; i < clips; ++i) {
      if (Read(dir / (names[i].substr(0, names[i].size() - 4) + ".bin")) != alone[i]) {
        std::fprintf(stderr, "MISMATCH: %s differs at %d threads\n", names[i].c_str(), threads);
        same = false;
      }
    }
  }
  char title[96];
  std::snprintf(title, sizeof title, "%d clips on one command line, wall time (korvel --threads N)", clips);
  bench::PrintScaling(title, counts, seconds, 1, "s", cpuSeconds);
  std::printf(same ? "  results: byte-identical at every thread count\n" : "  results: MISMATCH\n");
  return same ? 0 : 1;
}
