// A sound file read a piece at a time, for signals too long to hold: the
// same samples DecodeMonoAudio and resample::Resample give for the whole
// file (channels averaged, brought to the rate asked, as many samples as the
// duration holds at that rate), handed out in pieces.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace resample {
class Resampler;
}

namespace voice {

class MonoSoundStream {
 public:
  // Reads from fd (open for reading, positioned at the start; closed by the
  // stream), converting to `rate`. Throws std::runtime_error "<name>: ..."
  // as DecodeMonoAudio and CheckConvertibleRate do.
  MonoSoundStream(int fd, const std::string& name, double rate);
  ~MonoSoundStream();
  MonoSoundStream(const MonoSoundStream&) = delete;
  MonoSoundStream& operator=(const MonoSoundStream&) = delete;

  double fileRate() const { return fileRate_; }
  // The samples the stream will hand out, as the file's header gives its
  // length (for a writer that puts the length first); a file that holds more
  // or fewer frames than its header says gives another count.
  std::uint64_t ExpectedSamples() const;

  // Appends the next samples (some tens of thousands at most) to *out;
  // false, with nothing appended, once the file has been read. Throws
  // std::runtime_error "<name>: <reason>" on a read or converter error.
  bool Read(std::vector<float>* out);

 private:
  // The file's samples, channels averaged, up to a block; false at its end.
  bool ReadFile(std::vector<float>* out);

  std::string name_;
  void* sound_ = nullptr;  // SNDFILE
  int fd_ = -1;
  int channels_ = 1;
  double fileRate_ = 0, rate_ = 0;
  std::unique_ptr<resample::Resampler> resampler_;
  std::int64_t fileFrames_ = 0;   // as the header says
  std::int64_t fileSamples_ = 0;  // read so far
  // Converted samples not handed out yet: the converter's last few are held
  // back until the end, where the length is made the duration's.
  std::vector<float> held_;
  std::int64_t handedOut_ = 0;
  bool ended_ = false;
  std::vector<float> block_;
};

}  // namespace voice
