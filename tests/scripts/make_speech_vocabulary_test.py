"""The shipped dictation vocabulary (assets/speech/medicine_words.txt) against its rules, and the
script that writes it. Usage: make_speech_vocabulary_test.py <repository root>"""

import importlib.util
import pathlib
import re
import subprocess
import sys
import tempfile
import unittest

ROOT = pathlib.Path(sys.argv.pop(1) if len(sys.argv) > 1 else ".").resolve()
SCRIPT = ROOT / "scripts" / "make_speech_vocabulary.py"
VOCABULARY = ROOT / "assets" / "speech" / "medicine_words.txt"
MEDICINES = ROOT / "assets" / "medicines.csv"

sys.dont_write_bytecode = True  # no cache folder in the source tree
_spec = importlib.util.spec_from_file_location("make_speech_vocabulary", SCRIPT)
vocab = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(vocab)

MODEL_DIR = vocab.default_model_dir()
DICTIONARY = MODEL_DIR / vocab.DICTIONARY
MODEL_DEFINITION = MODEL_DIR / vocab.MODEL_DEFINITION

DATA_LINE = re.compile(r"([A-Za-z]+)(?:\t([A-Z]+(?: [A-Z]+)*))?")


def shipped_entries():
    """(word, phones or None) of every data line, after checking the lines' form."""
    raw = VOCABULARY.read_bytes()
    if b"\r" in raw:
        raise AssertionError("the file has CR line ends")
    if not raw.endswith(b"\n"):
        raise AssertionError("the last line has no line end")
    lines = raw.decode("utf-8").split("\n")[:-1]
    entries = []
    for number, line in enumerate(lines, 1):
        if line.startswith("#"):
            if entries:
                raise AssertionError(f"line {number}: a comment inside the data")
            continue
        match = DATA_LINE.fullmatch(line)
        if not match:
            raise AssertionError(f"line {number}: not a word with an optional pronunciation: "
                                 f"{line!r}")
        phones = match.group(2)
        entries.append((match.group(1), phones.split(" ") if phones else None))
    return entries


class ShippedVocabularyTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        for path in (DICTIONARY, MODEL_DEFINITION):
            if not path.is_file():
                raise AssertionError(f"{path} is missing: install pocketsphinx-en-us "
                                     "(scripts/packages.txt)")
        cls.entries = shipped_entries()
        cls.known, cls.dictionary_phones = vocab.read_dictionary(DICTIONARY)

    def test_words_are_sorted_by_lower_case_and_each_is_there_once(self):
        keys = [word.lower() for word, _ in self.entries]
        for before, after in zip(keys, keys[1:]):
            self.assertLess(before, after, "out of order or listed twice")

    def test_every_word_of_the_medicine_list_is_there_in_its_spelling_and_no_other(self):
        names = MEDICINES.read_text(encoding="utf-8").splitlines()[1:]
        first_spelling = {}
        for name in names:
            for word in re.findall(r"[A-Za-z]+", name):
                first_spelling.setdefault(word.lower(), word)
        shipped = {word.lower(): word for word, _ in self.entries}
        self.assertEqual(sorted(set(first_spelling) - set(shipped)), [], "missing words")
        self.assertEqual(sorted(set(shipped) - set(first_spelling)), [], "words of no medicine")
        spelt_otherwise = [(shipped[k], w) for k, w in first_spelling.items() if shipped[k] != w]
        self.assertEqual(spelt_otherwise, [])
        # Names the dictation is shown with must come back in the list's spelling.
        for word in ("Pantoprazole", "Paracetamol", "Azithromycin", "Amoxicillin", "Clavulanic"):
            self.assertIn(word, shipped.values())

    def test_a_pronunciation_is_given_exactly_for_the_words_the_dictionary_lacks(self):
        bare_unknown = [w for w, phones in self.entries if phones is None
                        and w.lower() not in self.known]
        # The decoder refuses to add a word it already has.
        pronounced_known = [w for w, phones in self.entries if phones is not None
                            and w.lower() in self.known]
        self.assertEqual(bare_unknown, [])
        self.assertEqual(pronounced_known, [])
        pronounced = dict(self.entries)
        for word in ("Paracetamol", "Pantoprazole", "Azithromycin", "Cetirizine", "Metformin",
                     "Amlodipine"):
            self.assertIsNotNone(pronounced.get(word), word)

    def test_every_phone_is_one_the_model_knows(self):
        # The decoder loads the dictionary with this model, so every phone the dictionary
        # uses is a word phone of the model: a second source beside the model's own list.
        model = vocab.read_model_phones(MODEL_DEFINITION)
        self.assertEqual(model, self.dictionary_phones)
        strangers = sorted({(w, p) for w, phones in self.entries for p in phones or ()
                            if p not in model})
        self.assertEqual(strangers, [])

    def test_running_the_script_again_writes_the_same_file(self):
        with tempfile.TemporaryDirectory() as folder:
            out = pathlib.Path(folder) / "words.txt"
            run = subprocess.run([sys.executable, str(SCRIPT), "--medicines", str(MEDICINES),
                                  "--model-dir", str(MODEL_DIR), "--output", str(out)],
                                 capture_output=True, text=True, timeout=300, check=False)
            self.assertEqual(run.returncode, 0, run.stderr)
            written, shipped = out.read_text("utf-8"), VOCABULARY.read_text("utf-8")
        if written != shipped:
            changed = [f"- {a!r}\n+ {b!r}" for a, b in
                       zip(shipped.splitlines(), written.splitlines()) if a != b][:10]
            self.fail("the shipped file differs from the script's output (run "
                      "scripts/make_speech_vocabulary.py and commit it):\n" + "\n".join(changed))


class WordRuleTest(unittest.TestCase):
    def test_runs_of_letters_are_the_words(self):
        cases = [
            ("Amoxicillin 500mg + Clavulanic Acid 125mg Tablet",
             ["Amoxicillin", "mg", "Clavulanic", "Acid", "mg", "Tablet"]),
            ("Cholecalciferol 60000 IU Capsule", ["Cholecalciferol", "IU", "Capsule"]),
            ("Vitamin D3 1000 IU/ml Drops", ["Vitamin", "D", "IU", "ml", "Drops"]),
            ("L-Methylfolate 1mg Tablet", ["L", "Methylfolate", "mg", "Tablet"]),
            ("Omega-3 Fatty Acids Capsule", ["Omega", "Fatty", "Acids", "Capsule"]),
            ("Ciprofloxacin 0.3% Eye/Ear Drops", ["Ciprofloxacin", "Eye", "Ear", "Drops"]),
            ("Potassium Chloride 20mEq/15ml Syrup",
             ["Potassium", "Chloride", "mEq", "ml", "Syrup"]),
        ]
        for name, words in cases:
            with self.subTest(name=name):
                self.assertEqual(vocab.name_words(name), words)

    def test_a_word_keeps_the_spelling_of_its_first_use(self):
        words = vocab.list_words(["Folic acid 5mg Tablet", "Fusidic Acid 2% Cream"])
        self.assertEqual(words["acid"], "acid")
        self.assertEqual(sorted(words), ["acid", "cream", "folic", "fusidic", "mg", "tablet"])

    def test_a_list_without_its_header_is_refused(self):
        with tempfile.TemporaryDirectory() as folder:
            path = pathlib.Path(folder) / "medicines.csv"
            path.write_text("Paracetamol 500mg Tablet\n", encoding="utf-8")
            with self.assertRaisesRegex(vocab.VocabularyError, "header"):
                vocab.read_names(path)


class PronunciationTest(unittest.TestCase):
    def test_espeak_phonemes_map_to_model_phones(self):
        cases = [
            # stress marks dropped; two-letter phonemes are one phone
            ("p ˈæ n t ə p ɹ ˌæ z oʊ l", "P AE N T AH P R AE Z OW L"),
            ("ˌæ z ɪ θ ɹ ə m ˈaɪ s ɪ n", "AE Z IH TH R AH M AY S IH N"),
            # r-coloured vowels give their R once, whatever espeak-ng repeats
            ("ˈæ l ə p j ˌʊɹ ɹ ɪ n ˌɑː l", "AE L AH P Y UH R IH N AA L"),
            ("k ˌaʊ m ɚ ɹ ˌɑː l", "K AW M ER AA L"),
            ("k l ˈoːɹ r h ɪ k s", "K L AO R HH IH K S"),
            ("ɐ k ˈɑːɹ b oʊ s", "AH K AA R B OW S"),
            # the flap is the model's T; affricates and syllabic forms
            ("s ˈɛ ɾ ɪ ɹ ˌɪ z iː n", "S EH T IH R IH Z IY N"),
            ("ˈæ l dʒ ᵻ n ˌeɪ t", "AE L JH IH N EY T"),
            ("k ˈæ p t ɑː p ɹ əl", "K AE P T AA P R AH L"),
            # espeak-ng's gap between syllables ("ɪ  ɐ") is no phoneme
            ("f oʊ ʃ ˈɪ  ɐ m", "F OW SH IH AH M"),
        ]
        for ipa, phones in cases:
            with self.subTest(ipa=ipa):
                self.assertEqual(" ".join(vocab.to_model_phones(ipa)), phones)

    def test_every_mapped_phone_is_a_model_phone(self):
        if not MODEL_DEFINITION.is_file():
            self.fail(f"{MODEL_DEFINITION} is missing: install pocketsphinx-en-us")
        model = vocab.read_model_phones(MODEL_DEFINITION)
        tables = list(vocab.IPA_TO_PHONES.values()) + list(vocab.LETTER_NAMES.values())
        self.assertEqual(sorted({p for phones in tables for p in phones.split()} - model), [])
        self.assertEqual(sorted(vocab.LETTER_NAMES), [chr(c) for c in range(ord("a"), 123)])

    def test_an_unknown_or_empty_phoneme_stops_the_script(self):
        for ipa in ("p ˈæ ʘ", "ʁ", "", "  "):
            with self.subTest(ipa=ipa), self.assertRaises(vocab.VocabularyError):
                vocab.to_model_phones(ipa)

    def test_abbreviations_in_capitals_are_said_letter_by_letter(self):
        cases = [("MIU", True, "EH M AY Y UW"), ("XL", True, "EH K S EH L"),
                 ("Myo", False, None), ("mEq", False, None), ("D", False, None)]
        for word, abbreviation, phones in cases:
            with self.subTest(word=word):
                self.assertEqual(vocab.is_abbreviation(word), abbreviation)
                if phones:
                    self.assertEqual(" ".join(vocab.spell_out(word)), phones)


class ModelDefinitionTest(unittest.TestCase):
    def write(self, folder, data):
        path = pathlib.Path(folder) / "mdef"
        path.write_bytes(data)
        return path

    def test_a_damaged_definition_is_refused(self):
        good = MODEL_DEFINITION.read_bytes() if MODEL_DEFINITION.is_file() else None
        if good is None:
            self.fail(f"{MODEL_DEFINITION} is missing: install pocketsphinx-en-us")
        cases = [("text", b"0.3\n42 n_base\n"), ("empty", b""),
                 ("header only", good[:12]), ("cut in the counts", good[:1100]),
                 ("cut in the phone names", good[:1124])]
        with tempfile.TemporaryDirectory() as folder:
            for label, data in cases:
                with self.subTest(label), self.assertRaises(vocab.VocabularyError):
                    vocab.read_model_phones(self.write(folder, data))


if __name__ == "__main__":
    unittest.main(verbosity=2)
