#include "voice/audio/soundstream.h"

#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "resample/resample.h"
#include "voice/audio/audiofile.h"

namespace voice {
namespace {

constexpr sf_count_t kBlockFrames = 4096;
// The converter's last samples kept back until the file ends: far more than
// the few hundred by which its output may overrun the duration's length.
constexpr std::size_t kHeldBack = 1 << 15;

}  // namespace

MonoSoundStream::MonoSoundStream(int fd, const std::string& name, double rate) : name_(name), rate_(rate) {
  // The file's opening bytes, read first (libsndfile may close a
  // descriptor it failed on): for a WAV that names a rate or channel count
  // no reader can use, what it names.
  std::vector<std::uint8_t> head(1 << 16);
  const ssize_t got = ::pread(fd, head.data(), head.size(), 0);
  head.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  SF_INFO info{};
  sound_ = sf_open_fd(fd, SFM_READ, &info, SF_FALSE);
  if (sound_ == nullptr) {
    const std::string reason = sf_strerror(nullptr);
    ::close(fd);
    const std::string fault = detail::WavFormatFault(head);
    throw std::runtime_error(name + ": " + (fault.empty() ? reason : fault));
  }
  // libsndfile leaves the descriptor to us: closed with the stream.
  fd_ = fd;
  try {
    if (info.channels < 1 || info.samplerate < 1) {
      throw std::runtime_error(name + ": no channels or no sample rate");
    }
    channels_ = info.channels;
    fileRate_ = info.samplerate;
    fileFrames_ = std::max<sf_count_t>(info.frames, 0);
    CheckConvertibleRate(fileRate_, name, rate);
    if (fileRate_ != rate_) {
      resampler_ = std::make_unique<resample::Resampler>(fileRate_, rate_);
      resampler_->start();
    }
    block_.resize(static_cast<std::size_t>(kBlockFrames) * static_cast<std::size_t>(channels_));
  } catch (...) {
    // No destructor for a stream that was never made.
    sf_close(static_cast<SNDFILE*>(sound_));
    ::close(fd_);
    throw;
  }
}

std::uint64_t MonoSoundStream::ExpectedSamples() const {
  if (!resampler_) return static_cast<std::uint64_t>(fileFrames_);
  // The length Read makes it at the end, from the frames read.
  return static_cast<std::uint64_t>(resampler_->lengthOf(fileFrames_));
}

MonoSoundStream::~MonoSoundStream() {
  if (sound_ != nullptr) sf_close(static_cast<SNDFILE*>(sound_));
  if (fd_ >= 0) ::close(fd_);
}

bool MonoSoundStream::ReadFile(std::vector<float>* out) {
  auto* sound = static_cast<SNDFILE*>(sound_);
  const sf_count_t got = sf_readf_float(sound, block_.data(), kBlockFrames);
  if (got <= 0) {
    const int error = sf_error(sound);
    if (error != SF_ERR_NO_ERROR) throw std::runtime_error(name_ + ": " + sf_error_number(error));
    return false;
  }
  detail::AppendMono(block_.data(), got, channels_, out);
  fileSamples_ += got;
  return true;
}

bool MonoSoundStream::Read(std::vector<float>* out) {
  if (!resampler_) return ReadFile(out);
  if (ended_ && held_.empty()) return false;
  std::vector<float> piece;
  while (!ended_ && held_.size() <= kHeldBack) {
    piece.clear();
    if (ReadFile(&piece)) {
      resampler_->convert(piece.data(), piece.size(), false, &held_);
      continue;
    }
    // Not piece.data(): an empty vector's may be null, which a converter
    // may take for no input at all rather than the end of it.
    const float none = 0.0f;
    resampler_->convert(&none, 0, true, &held_);
    ended_ = true;
    // As long as resample::Resample makes the whole signal: the duration's
    // length, the converter's overrun cut or a shortfall padded with silence.
    const std::int64_t length = resampler_->lengthOf(fileSamples_);
    if (fileSamples_ == 0) held_.clear();
    if (length < handedOut_) throw std::logic_error(name_ + ": the converter overran the hold-back");
    held_.resize(static_cast<std::size_t>(length - handedOut_), 0.0f);
  }
  const std::size_t give = ended_ ? held_.size() : held_.size() - kHeldBack;
  if (give == 0) return false;  // ended, and all handed out
  out->insert(out->end(), held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(give));
  held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(give));
  handedOut_ += static_cast<std::int64_t>(give);
  return true;
}

}  // namespace voice
