"""Checks of the benchmark's own parts: scoring, frame figures, corpus,
program discovery, the recogniser's grammars and dither."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import corpus  # noqa: E402
import feedback_noise  # noqa: E402
import figures  # noqa: E402
import pipeline  # noqa: E402
import readme_tables  # noqa: E402
import recognise  # noqa: E402
import stoi  # noqa: E402

FRAME = pipeline.FRAME


def have_module(name):
    try:
        __import__(name)
        return True
    except ImportError:
        return False


class Scoring(unittest.TestCase):
    def test_word_errors(self):
        cases = [
            ("one two three", "one two three", 0),
            ("one two three", "", 3),                     # nothing heard: all deleted
            ("", "one", 1),                               # insertion
            ("one two three", "one four three", 1),       # substitution
            ("one two three", "one three", 1),            # deletion in the middle
            ("one two three", "two three one", 2),        # rotation: delete + insert
            ("front left", "left front", 2),
            ("seven seven seven", "seven seven two one", 2),
        ]
        for ref, hyp, want in cases:
            with self.subTest(ref=ref, hyp=hyp):
                self.assertEqual(figures.word_errors(ref.split(), hyp.split()), want)

    def test_score_counts_sentences_whole(self):
        s = "the ship sailed past the rocky coast at sunset".split()
        self.assertEqual(figures.score("sentences", s, s), (0, 1))
        self.assertEqual(figures.score("sentences", s, s[:-1]), (1, 1))
        self.assertEqual(figures.score("sentences", s, []), (1, 1))
        self.assertEqual(figures.score("digits", ["one", "two"], ["one"]), (1, 2))


def tone(hz, frames, amplitude):
    t = np.arange(frames * FRAME)
    return amplitude * np.sin(2 * np.pi * hz * t / 44100.0)


class FrameFigures(unittest.TestCase):
    """Input: 4 voiced frames (200 Hz plus a 5 kHz partial 20 dB down), then
    4 unvoiced frames of a 5 kHz hiss, then 2 near-silent frames."""

    def setUp(self):
        voiced = tone(200, 4, 10000) + tone(5000, 4, 1000)
        hiss = tone(5000, 4, 3000)
        quiet = tone(5000, 2, 0.5)
        self.x = np.concatenate([voiced, hiss, quiet]).astype(np.int16)
        self.pitch = np.array([200] * 4 + [0] * 6)

    def test_preview_silent_in_unvoiced_frames(self):
        y = np.concatenate([tone(200, 4, 10000), np.zeros(6 * FRAME)]).astype(np.int16)
        f = figures.frame_figures(self.x, y, self.pitch)
        # The quiet frames are more than 40 dB below the loudest: not audible.
        self.assertEqual(len(f["fricative_band_diff"]), 4)
        self.assertEqual(f["unvoiced_silent"], [True] * 4)
        pooled = figures.pool_frame_figures([f])
        self.assertEqual(pooled["unvoiced_silent_share"], 1.0)
        self.assertEqual(pooled["fricative_within_20db"], 0.0)
        # A silent band counts at the floor.
        self.assertLess(pooled["fricative_band_db"], -50)
        # The preview has no 5 kHz partial: far below in voiced frames too.
        self.assertLess(pooled["voiced_band_db"], -20)

    def test_band_level_differences(self):
        # Preview: voiced frames with the 5 kHz partial 6 dB weaker, unvoiced
        # hiss 12 dB weaker in two frames and 30 dB weaker in the other two.
        y = np.concatenate([tone(200, 4, 10000) + tone(5000, 4, 500),
                            tone(5000, 2, 3000 / 10 ** (12 / 20)),
                            tone(5000, 2, 3000 / 10 ** (30 / 20)),
                            np.zeros(2 * FRAME)]).astype(np.int16)
        pooled = figures.pool_frame_figures([figures.frame_figures(self.x, y, self.pitch)])
        self.assertEqual(pooled["fricative_frames"], 4)
        self.assertAlmostEqual(pooled["fricative_band_db"], -21.0, delta=0.3)
        self.assertEqual(pooled["fricative_within_20db"], 0.5)
        self.assertEqual(pooled["unvoiced_silent_share"], 0.0)
        self.assertAlmostEqual(pooled["voiced_band_db"], -6.0, delta=0.3)

    def test_low_hiss_is_not_fricative(self):
        # Unvoiced but with most energy below 3 kHz: not a fricative frame.
        x = np.concatenate([tone(200, 4, 10000), tone(1000, 4, 3000)]).astype(np.int16)
        f = figures.frame_figures(x, np.zeros_like(x), np.array([200] * 4 + [0] * 4))
        self.assertEqual(f["fricative_band_diff"], [])
        self.assertEqual(len(f["unvoiced_silent"]), 4)



class FloorAndBursts(unittest.TestCase):
    """Input: 6 silent frames, 4 frames of a 200 Hz voice, 6 silent frames."""

    def setUp(self):
        self.x = np.concatenate([np.zeros(6 * FRAME), tone(200, 4, 10000),
                                 np.zeros(6 * FRAME)]).astype(np.int16)
        self.pitch = np.array([0] * 6 + [200] * 4 + [0] * 6)

    def test_between_words_the_preview_must_be_silent(self):
        # Frames 0-3 and 12-15 are silent with two silent frames either side.
        y = self.x.copy()
        f = figures.pool_frame_figures([figures.frame_figures(self.x, y, self.pitch)])
        self.assertEqual(f["floor_frames"], 8)
        self.assertEqual(f["floor_digital_silence"], 1.0)
        # A constant of a few units (a stopped channel's sign) is no digital
        # silence, and at -40 dBFS it is far above the -90 dBFS allowed.
        hum = y.copy()
        hum[12 * FRAME:] = -300
        f = figures.pool_frame_figures([figures.frame_figures(self.x, hum, self.pitch)])
        self.assertEqual(f["floor_digital_silence"], 0.5)
        self.assertEqual(f["floor_below_90db"], 0.5)
        self.assertGreater(f["floor_level_db"], -60)
        # A click of one unit now and then is no digital silence but lies
        # below -90 dBFS.
        tiny = y.copy()
        tiny[:4 * FRAME:50] = 1
        f = figures.pool_frame_figures([figures.frame_figures(self.x, tiny, self.pitch)])
        self.assertEqual(f["floor_digital_silence"], 0.5)
        self.assertEqual(f["floor_below_90db"], 1.0)

    def test_a_burst_is_an_unvoiced_onset(self):
        x = np.concatenate([np.zeros(2 * FRAME), tone(4000, 1, 8000), tone(4000, 1, 100),
                            tone(200, 4, 10000)]).astype(np.int16)
        pitch = np.array([0, 0, 0, 0, 200, 200, 200, 200])
        y = x.copy()
        y[2 * FRAME:3 * FRAME] //= 10  # the burst 20 dB weak
        f = figures.pool_frame_figures([figures.frame_figures(x, y, pitch)])
        self.assertEqual(f["burst_frames"], 1)
        self.assertAlmostEqual(f["burst_band_db"], -20.0, delta=0.3)

    def test_voicing_against_a_reference_track(self):
        ref = self.pitch.copy()
        ref[6] = 0
        f = figures.pool_frame_figures([figures.frame_figures(self.x, self.x, self.pitch, ref)])
        self.assertAlmostEqual(f["voicing_agreement"], 0.75)
        self.assertAlmostEqual(f["voiced_share_ours"], 1.0)
        self.assertAlmostEqual(f["voiced_share_reference"], 0.75)


class Stoi(unittest.TestCase):
    """STOI on a speech-like test signal: noise in bands, each with its own
    slow envelope, 2 s at 10 kHz."""

    def setUp(self):
        rng = np.random.default_rng(7)
        n = 2 * stoi.RATE
        t = np.arange(n) / stoi.RATE
        spectrum = np.fft.rfft(rng.standard_normal(n))
        freqs = np.fft.rfftfreq(n, 1.0 / stoi.RATE)
        self.x = np.zeros(n)
        for lo, hi, rate in ((150, 600, 3.0), (600, 1500, 4.5), (1500, 4000, 6.0)):
            band = np.fft.irfft(np.where((freqs >= lo) & (freqs < hi), spectrum, 0), n)
            self.x += band * (1.1 + np.sin(2 * np.pi * rate * t + lo))
        self.freqs, self.n = freqs, n

    def test_the_same_envelopes_score_one_whatever_the_level(self):
        self.assertAlmostEqual(stoi.stoi(self.x, self.x), 1.0, places=6)
        self.assertAlmostEqual(stoi.stoi(self.x, 0.01 * self.x), 1.0, places=6)

    def test_unrelated_noise_scores_near_zero_and_a_low_pass_between(self):
        noise = np.random.default_rng(8).standard_normal(self.n)
        # (Clipping at the clean envelope leaves unrelated noise a little
        # correlation with it.)
        self.assertLess(abs(stoi.stoi(self.x, noise)), 0.35)
        spectrum = np.fft.rfft(self.x)
        lowpassed = np.fft.irfft(np.where(self.freqs < 1000, spectrum, 0), self.n)
        lp = stoi.stoi(self.x, lowpassed)
        self.assertGreater(lp, 0.2)
        self.assertLess(lp, 0.8)
        # Added noise at 0 dB lowers the score, but less than losing the bands.
        noisy = stoi.stoi(self.x, self.x + noise * np.std(self.x) * 0.3)
        self.assertGreater(noisy, lp)
        self.assertLess(noisy, 0.99)

    def test_the_bands_and_the_short_signal(self):
        centres = stoi.LOWEST_CENTRE * 2.0 ** (np.arange(stoi.BANDS) / 3.0)
        # 150 Hz up to the last band's upper edge at 4.3 kHz.
        self.assertAlmostEqual(centres[-1] * 2 ** (1 / 6), 4277, delta=1)
        self.assertEqual(stoi._BANDS.shape, (stoi.BANDS, stoi.FFT // 2 + 1))
        self.assertTrue((stoi._BANDS.sum(axis=1) > 0).all())
        self.assertIsNone(stoi.stoi(self.x[:stoi.FRAME * 10], self.x[:stoi.FRAME * 10]))


class ClicksAndZipper(unittest.TestCase):
    """A 245 Hz tone (180 samples a period) over 8 voiced frames, its level
    halved at some sample."""

    pitch = np.array([245] * 8)

    def halved_at(self, at):
        y = tone(245, 8, 8000)
        y[at:] *= 0.5
        return y.astype(np.int16)

    def test_a_steady_tone_has_neither(self):
        y = tone(245, 8, 8000).astype(np.int16)
        clicks = figures.click_excess(y, self.pitch)
        self.assertEqual(len(clicks), 7)
        self.assertLess(max(clicks), 1.0)
        self.assertLess(np.sqrt(np.mean(np.square(figures.period_steps(y, self.pitch)))), 0.1)

    def test_a_jump_mid_period_is_a_click_a_kink_at_a_period_start_a_small_one(self):
        # Boundary 4 is the list's fourth; 2995 is 55 samples into frame 4,
        # mid-period; 3060 is a period start 120 samples into it.
        self.assertGreater(figures.click_excess(self.halved_at(2995), self.pitch)[3], 20)
        kink = figures.click_excess(self.halved_at(3060), self.pitch)[3]
        self.assertGreater(kink, 1.0)
        self.assertLess(kink, figures.CLICK_DB)

    def test_the_zipper_counts_the_level_step_between_periods(self):
        steps = figures.period_steps(self.halved_at(3060), self.pitch)
        self.assertAlmostEqual(min(steps), -6.02, delta=0.05)
        self.assertEqual(sum(abs(s) > 0.1 for s in steps), 1)
        y = self.halved_at(2995)
        pooled = figures.pool_frame_figures([figures.frame_figures(y, y, self.pitch)])
        self.assertEqual(pooled["boundaries"], 7)
        self.assertAlmostEqual(pooled["clicks_over_6db"], 1 / 7)
        self.assertGreater(pooled["zipper_rms_db"], 0.5)

    def test_a_stretch_that_ends_on_a_period_end(self):
        # 12 frames of 735 samples hold exactly 49 periods of 180 samples.
        y = tone(245, 13, 8000).astype(np.int16)
        steps = figures.period_steps(y, np.array([245] * 12 + [0]))
        self.assertEqual(len(steps), 48)
        self.assertLess(max(abs(s) for s in steps), 0.1)

class Splice(unittest.TestCase):
    def test_unvoiced_frames_come_from_the_input(self):
        x = np.arange(1, 3 * FRAME + 100, dtype=np.int16)
        y = -np.ones(3 * FRAME, dtype=np.int16)  # shorter than x
        out = pipeline.splice_unvoiced(x, y, np.array([120, 0, 130]))
        self.assertEqual(len(out), len(x))
        np.testing.assert_array_equal(out[:FRAME], y[:FRAME])
        np.testing.assert_array_equal(out[FRAME:2 * FRAME], x[FRAME:2 * FRAME])
        np.testing.assert_array_equal(out[2 * FRAME:3 * FRAME], y[2 * FRAME:])
        # The partial last frame has no pitch: it is unvoiced.
        np.testing.assert_array_equal(out[3 * FRAME:], x[3 * FRAME:])

    def test_pitch_track_records(self):
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "t.dat")
            recs = bytearray(66 * 3)
            recs[66 + 2:66 + 4] = (300).to_bytes(2, "little")
            with open(path, "wb") as f:
                f.write(recs)
            self.assertEqual(pipeline.read_pitch(path).tolist(), [0, 300, 0])
            with open(path, "ab") as f:
                f.write(b"x")
            with self.assertRaises(pipeline.StepFailed):
                pipeline.read_pitch(path)


class FeedbackNoise(unittest.TestCase):
    def test_noise_likeness_and_tilt(self):
        rng = np.random.default_rng(3)
        white = rng.standard_normal(44100) * 0.1
        t = np.arange(44100) / 44100.0
        tone = 0.1 * np.sin(2 * np.pi * 1000.0 * t)
        _, tilt, _, peak = feedback_noise.measure(white)
        self.assertLess(peak, 0.1)
        self.assertLess(abs(tilt), 1.0)  # white: the same level per hertz
        _, tilt, centroid, peak = feedback_noise.measure(tone)
        self.assertGreater(peak, 0.9)
        self.assertLess(tilt, -20.0)
        self.assertAlmostEqual(centroid, 1000.0, delta=50.0)

    def test_vgm_layout(self):
        data = feedback_noise.vgm(feedback_noise.setting_writes(1, 15, 0, 7, 4), 1.0)
        self.assertEqual(data[:4], b"Vgm ")
        self.assertEqual(int.from_bytes(data[4:8], "little"), len(data) - 4)
        self.assertEqual(int.from_bytes(data[0x10:0x14], "little"), feedback_noise.CLOCK)
        self.assertEqual(data[0x40:0x43], bytes([0x51, 0x00, 0x21]))  # modulator MULT 1, sustained
        self.assertEqual(data[-1], 0x66)


class ReadmeTables(unittest.TestCase):
    def test_groups(self):
        cases = [("en-us", readme_tables.ESPEAK, True), ("flite/kal16", readme_tables.ESPEAK, False),
                 ("klettres/en_GB", readme_tables.PERSON, True), ("klettres/de", readme_tables.PERSON, False),
                 ("klettres/de", readme_tables.OTHERS, True), ("klettres/en", readme_tables.OTHERS, False),
                 ("festival/ked_diphone", "synthesizers", True), ("flite/kal", "flite/kal", True)]
        for voice, label, expected in cases:
            self.assertEqual(readme_tables.group_of(voice, label), expected, (voice, label))

    def test_before_takes_each_cells_first_number(self):
        text = ("intro\n| a | b |\n|---|---|\n| x | 1 |\n"
                "**Any voice: the figures on the corpus.**\n\n"
                "| Task | Voices | Original | Chip preview |\n|---|---|---|---|\n"
                "| Digits | all | 6 | 26 (27) |\n\nnext\n\n"
                "| Voices | Chip preview |\n|---|---|\n| **all** | 0.666 (0.653) |\n\n"
                "| Figure | People |\n|---|---|\n| level | \u221265.5 (-41.2) |\n")
        with tempfile.NamedTemporaryFile("w", suffix=".md", delete=False, encoding="utf-8") as f:
            f.write(text)
        try:
            before = readme_tables.Before(f.name)
        finally:
            os.unlink(f.name)
        self.assertEqual(before.get(0, ("Digits", "all"), 3), "26")
        self.assertEqual(before.get(1, ("**all**",), 1), "0.666")
        self.assertEqual(before.get(2, ("level",), 1), "-65.5")
        self.assertIsNone(before.get(0, ("Digits", "none"), 3))
        self.assertIsNone(before.get(5, ("Digits", "all"), 3))


class Corpus(unittest.TestCase):
    def test_reproducible_and_sets_apart(self):
        a = corpus.utterances("tuning")
        self.assertEqual(a, corpus.utterances("tuning"))
        j = corpus.utterances("judging")
        self.assertFalse({u.voice for u in a} & {u.voice for u in j})
        self.assertFalse(set(corpus.SENTENCES["tuning"]) & set(corpus.SENTENCES["judging"]))
        digits = lambda us: {u.text for u in us if u.task == "digits"}
        self.assertFalse(digits(a) & digits(j))
        self.assertEqual(len({u.name for u in a + j}), len(a + j))

    def test_a_voice_says_the_same_whoever_runs_beside_it(self):
        alone = corpus.utterances("judging", ["en"])
        together = [u for u in corpus.utterances("judging") if u.voice == "en"]
        self.assertEqual(alone, together)
        self.assertEqual(len(corpus.utterances("judging", ["en"], 1)), len(corpus.SYNTH_TASKS))

    def test_voices_split_by_speaker_and_engine(self):
        for s in corpus.SETS:
            kinds = {corpus.kind(v) for v in corpus.VOICES[s]}
            self.assertEqual(kinds, {"people", "synthesizers"})
            engines = {corpus.engine(v) for v in corpus.VOICES[s]}
            self.assertEqual(engines, {"espeak-ng", "flite", "festival", "klettres"})
        flite = [v.split("/")[1] for s in corpus.SETS for v in corpus.VOICES[s]
                 if corpus.engine(v) == "flite"]
        self.assertEqual(sorted(flite), ["kal", "kal16"])
        people = lambda s: {v for v in corpus.VOICES[s] if corpus.kind(v) == "people"}
        self.assertFalse(people("tuning") & people("judging"))

    def test_only_the_corpus_flite_and_festival_voices_are_spoken(self):
        # Names beside the allowed ones, near misses included: anything the
        # corpus does not list is refused before an engine is started.
        for voice in ("flite/kal8", "flite/other", "festival/kal", "festival/other_diphone"):
            u = corpus.Utterance("x", "tuning", "digits", voice, "one")
            with self.assertRaisesRegex(pipeline.StepFailed, "not one of the corpus"):
                pipeline.speak(u, "/nonexistent/x.wav")

    @unittest.skipUnless(os.path.isdir(os.path.join(corpus.KLETTRES, "en")), "klettres-data not installed")
    def test_people_say_letters_and_syllables(self):
        us = corpus.utterances("judging", ["klettres/en_GB"])
        letters = [u.text for u in us if u.task == "letters"]
        self.assertEqual(letters, corpus.letters())
        self.assertTrue(all(os.path.isfile(u.source) for u in us))
        self.assertTrue({u.text for u in us if u.task == "syllables"} <= set(corpus.syllables()))
        other = corpus.utterances("judging", ["klettres/de"])
        self.assertEqual([u.task for u in other], ["listen"] * corpus.LISTEN_PER_VOICE)
        self.assertEqual(other, corpus.utterances("judging", ["klettres/de"]))

    @unittest.skipUnless(os.path.isdir(recognise.MODEL_DIR), "pocketsphinx-en-us not installed")
    def test_every_word_is_in_the_dictionary(self):
        words = recognise.dictionary_words()
        for s in corpus.SETS:
            for u in corpus.utterances(s):
                if u.task in corpus.RECOGNISED:
                    self.assertTrue(set(u.text.split()) <= words, u.text)


class Programs(unittest.TestCase):
    def test_newest_copy_wins_and_missing_ones_are_named(self):
        with tempfile.TemporaryDirectory() as d:
            def make(rel, mtime):
                path = os.path.join(d, rel)
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, "w") as f:
                    f.write("#!/bin/sh\n")
                os.chmod(path, 0o755)
                os.utime(path, (mtime, mtime))
                return path
            old = make("tools/voice/yv_pitch", 1000)
            new = make("apps/yv_pitch/yv_pitch", 2000)
            make("apps/yv_pitch/CMakeFiles/yv_pitch", 3000)  # not a program
            self.assertEqual(pipeline.find_programs(d, ("yv_pitch",)), {"yv_pitch": new})
            os.utime(old, (3000, 3000))
            self.assertEqual(pipeline.find_programs(d, ("yv_pitch",)), {"yv_pitch": old})
            with self.assertRaisesRegex(pipeline.StepFailed, "yv_quality"):
                pipeline.find_programs(d, ("yv_pitch", "yv_quality"))


class Dither(unittest.TestCase):
    def test_seeded_by_name_and_small(self):
        silence = np.zeros(16000, dtype=np.int16)
        a = recognise.dithered(silence, "u/original")
        np.testing.assert_array_equal(a, recognise.dithered(silence, "u/original"))
        self.assertFalse(np.array_equal(a, recognise.dithered(silence, "u/preview")))
        self.assertLessEqual(int(np.abs(a).max()), 1)
        self.assertGreater(np.count_nonzero(a), 4000)
        edge = recognise.dithered(np.full(1000, 32767, dtype=np.int16), "edge")
        self.assertEqual(int(edge.max()), 32767)


@unittest.skipUnless(have_module("pocketsphinx") and os.path.isdir(recognise.MODEL_DIR)
                     and shutil.which("espeak-ng") and shutil.which("sox"),
                     "needs pocketsphinx, its English model, espeak-ng and sox")
class Recogniser(unittest.TestCase):
    def test_hears_espeak_in_each_grammar(self):
        grammars = {"digits": recognise.digit_grammar(), "positions": recognise.position_grammar(),
                    "sentences": recognise.sentence_grammar(corpus.SENTENCES["tuning"])}
        rec = recognise.Recogniser(grammars)
        cases = [("positions", "rear center"), ("digits", "six three one seven zero"),
                 ("sentences", corpus.SENTENCES["tuning"][3])]
        with tempfile.TemporaryDirectory() as d:
            for grammar, text in cases:
                with self.subTest(text=text):
                    wav = os.path.join(d, "u.wav")
                    subprocess.run(["espeak-ng", "-v", "en-us", "-w", wav, text], check=True)
                    samples = recognise.dithered(recognise.read_16k(wav), text)
                    self.assertEqual(rec.words(grammar, samples), text.split())
                    # Silence is heard as nothing, not as the nearest sentence.
                    silence = recognise.dithered(np.zeros(16000, np.int16), "silence")
                    self.assertNotEqual(rec.words(grammar, silence), text.split())


if __name__ == "__main__":
    unittest.main()
