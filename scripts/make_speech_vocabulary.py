#!/usr/bin/env python3
"""Writes assets/speech/medicine_words.txt, the words dictation understands, from the built-in
medicine list (assets/medicines.csv) and the speech model's US dictionary.

A word is a run of letters in a medicine name ("Amoxicillin 500mg + Clavulanic Acid 125mg
Tablet" gives Amoxicillin, mg, Clavulanic, Acid, mg, Tablet); a word is written in the spelling
of its first use in the list. A word the dictionary knows stands alone: the decoder takes its
pronunciation from there. A word it lacks gets one in the model's phones: an abbreviation in
capitals ("MIU") is spoken letter by letter, any other word as espeak-ng's US voice says it,
its phonemes mapped through IPA_TO_PHONES below. espeak-ng is needed here only: the program
reads the written file.

Run from anywhere: python3 scripts/make_speech_vocabulary.py
  --medicines FILE  the medicine list (default: assets/medicines.csv)
  --model-dir DIR   the speech models' folder (default: pkg-config's pocketsphinx modeldir)
  --output FILE     where to write (default: assets/speech/medicine_words.txt)
"""

import argparse
import os
import pathlib
import re
import shutil
import struct
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parent.parent
DEFAULT_MEDICINES = ROOT / "assets" / "medicines.csv"
DEFAULT_OUTPUT = ROOT / "assets" / "speech" / "medicine_words.txt"
FALLBACK_MODEL_DIR = pathlib.Path("/usr/share/pocketsphinx/model")
# Inside the models' folder: the US dictionary and the acoustic model's phone definitions.
DICTIONARY = pathlib.Path("en-us") / "cmudict-en-us.dict"
MODEL_DEFINITION = pathlib.Path("en-us") / "en-us" / "mdef"

WORD = re.compile(r"[A-Za-z]+")
ESPEAK = ["espeak-ng", "-q", "-v", "en-us", "--ipa", "--sep= "]

# espeak-ng's US phonemes (stress marks removed) in the model's phones. espeak-ng marks no
# difference between a flapped t and d ("ɾ"); the model's T covers the flap, as its
# dictionary writes "city" with T. A phoneme missing here stops the script: add it, never guess.
IPA_TO_PHONES = {
    "a": "AE",
    "aɪ": "AY",
    "aɪə": "AY AH",
    "aɪɚ": "AY ER",
    "aʊ": "AW",
    "aʊɚ": "AW ER",
    "b": "B",
    "d": "D",
    "dʒ": "JH",
    "eɪ": "EY",
    "f": "F",
    "h": "HH",
    "i": "IY",
    "iə": "IY AH",
    "iː": "IY",
    "j": "Y",
    "k": "K",
    "l": "L",
    "m": "M",
    "n": "N",
    "n̩": "AH N",
    "oʊ": "OW",
    "oː": "AO",
    "oːɹ": "AO R",
    "p": "P",
    "r": "R",
    "s": "S",
    "t": "T",
    "tʃ": "CH",
    "u": "UW",
    "uː": "UW",
    "v": "V",
    "w": "W",
    "x": "K",
    "z": "Z",
    "æ": "AE",
    "ð": "DH",
    "ŋ": "NG",
    "ɐ": "AH",
    "ɑ": "AA",
    "ɑː": "AA",
    "ɑːɹ": "AA R",
    "ɒ": "AA",
    "ɔ": "AO",
    "ɔɪ": "OY",
    "ɔː": "AO",
    "ɔːɹ": "AO R",
    "ə": "AH",
    "əl": "AH L",
    "ɚ": "ER",
    "ɛ": "EH",
    "ɛɹ": "EH R",
    "ɜː": "ER",
    "ɡ": "G",
    "ɪ": "IH",
    "ɪɹ": "IH R",
    "ɹ": "R",
    "ɾ": "T",
    "ʃ": "SH",
    "ʊ": "UH",
    "ʊɹ": "UH R",
    "ʌ": "AH",
    "ʒ": "ZH",
    "ʔ": "T",
    "θ": "TH",
    "ᵻ": "IH",
}
STRESS = str.maketrans("", "", "ˈˌ")

# The US names of the letters, for abbreviations said letter by letter ("XL": EH K S EH L).
LETTER_NAMES = {
    "a": "EY", "b": "B IY", "c": "S IY", "d": "D IY", "e": "IY", "f": "EH F", "g": "JH IY",
    "h": "EY CH", "i": "AY", "j": "JH EY", "k": "K EY", "l": "EH L", "m": "EH M", "n": "EH N",
    "o": "OW", "p": "P IY", "q": "K Y UW", "r": "AA R", "s": "EH S", "t": "T IY", "u": "Y UW",
    "v": "V IY", "w": "D AH B AH L Y UW", "x": "EH K S", "y": "W AY", "z": "Z IY",
}

HEADER = """\
# The words of the built-in medicine list that dictation understands; see README.md here.
# Written by scripts/make_speech_vocabulary.py from assets/medicines.csv: do not edit by hand.
# One word a line in the list's spelling, sorted by its lower-case form. A word the model's US
# dictionary lacks carries, after a TAB, its pronunciation in the model's phones.
"""


class VocabularyError(Exception):
    """A reason the file cannot be written; the script stops with it."""


def read_names(path):
    """The medicine names of the list: one a line under the header "name"."""
    lines = pathlib.Path(path).read_text(encoding="utf-8").splitlines()
    if not lines or lines[0] != "name":
        raise VocabularyError(f"{path}: the first line must be the header 'name'")
    return [line for line in lines[1:] if line.strip()]


def name_words(name):
    """The words of one medicine name: its runs of letters, in order."""
    return WORD.findall(name)


def list_words(names):
    """Every word of the list once, keyed by its lower-case form, in the spelling of its
    first use."""
    words = {}
    for name in names:
        for word in name_words(name):
            words.setdefault(word.lower(), word)
    return words


def read_dictionary(path):
    """The lower-case words of a dictionary in the model's format ("word(2)" is a second
    pronunciation of "word") and every phone its pronunciations use."""
    words, phones = set(), set()
    with open(path, encoding="utf-8") as dictionary:
        for number, line in enumerate(dictionary, 1):
            fields = line.split()
            if not fields:
                continue
            if len(fields) < 2:
                raise VocabularyError(f"{path}:{number}: a word without pronunciation")
            words.add(re.sub(r"\(\d+\)$", "", fields[0]))
            phones.update(fields[1:])
    return words, phones


def read_model_phones(path):
    """The phones a word may use: the base phones of a binary model definition ("BMDF"),
    without silence and the fillers ("+NSN+")."""
    data = pathlib.Path(path).read_bytes()
    if data[:4] != b"BMDF" or len(data) < 12:
        raise VocabularyError(f"{path}: not a binary model definition")
    order = "<" if struct.unpack_from("<i", data, 4)[0] == 1 else ">"
    header_length = struct.unpack_from(order + "i", data, 8)[0]
    counts_at = 12 + header_length
    if counts_at + 40 > len(data):
        raise VocabularyError(f"{path}: cut short")
    base_phones = struct.unpack_from(order + "i", data, counts_at)[0]
    names = data[counts_at + 40:].split(b"\0", base_phones)[:base_phones]
    if base_phones <= 0 or len(names) != base_phones:
        raise VocabularyError(f"{path}: cut short")
    phones = {name.decode("ascii") for name in names}
    return {phone for phone in phones if phone != "SIL" and not phone.startswith("+")}


def to_model_phones(ipa):
    """espeak-ng's phonemes of one word, separated by blanks, in the model's phones. A phone
    said twice in a row is said once, and an R after ER is part of it: espeak-ng writes
    "ʊɹ ɹ" and "ɚ ɹ" where the model's dictionary has one R ("curious" K Y UH R IY AH S)."""
    phones = []
    for phoneme in ipa.split():
        mapped = IPA_TO_PHONES.get(phoneme.translate(STRESS))
        if mapped is None:
            raise VocabularyError(f"no model phone for espeak-ng's phoneme {phoneme!r}")
        for phone in mapped.split():
            if phones and phone in (phones[-1], "R" if phones[-1] == "ER" else None):
                continue
            phones.append(phone)
    if not phones:
        raise VocabularyError("espeak-ng gave no phonemes")
    return phones


def is_abbreviation(word):
    return len(word) > 1 and word.isupper()


def spell_out(word):
    return " ".join(LETTER_NAMES[letter] for letter in word.lower()).split()


def espeak_phonemes(words):
    """espeak-ng's IPA for each word, said one a line by one process."""
    if shutil.which(ESPEAK[0]) is None:
        raise VocabularyError("espeak-ng is not installed (Debian: apt-get install espeak-ng)")
    run = subprocess.run(ESPEAK, input="".join(w + "\n" for w in words), capture_output=True,
                         text=True, encoding="utf-8", check=False)
    if run.returncode != 0:
        raise VocabularyError(f"espeak-ng failed ({run.returncode}): {run.stderr.strip()}")
    lines = run.stdout.splitlines()
    if len(lines) != len(words):
        raise VocabularyError(f"espeak-ng said {len(lines)} lines for {len(words)} words")
    return lines


def pronunciations(words, known, model_phones):
    """The model phones of every word the dictionary does not know, keyed by lower-case word."""
    missing = sorted(key for key in words if key not in known)
    spoken = [words[key] for key in missing if not is_abbreviation(words[key])]
    said = dict(zip(spoken, espeak_phonemes(spoken))) if spoken else {}
    result = {}
    for key in missing:
        word = words[key]
        try:
            phones = spell_out(word) if is_abbreviation(word) else to_model_phones(said[word])
        except VocabularyError as error:
            raise VocabularyError(f"{word}: {error}") from None
        unknown = sorted(set(phones) - model_phones)
        if unknown:
            raise VocabularyError(f"{word}: the model has no phone {', '.join(unknown)}")
        result[key] = phones
    return result


def render(words, phones_of):
    lines = [HEADER]
    for key in sorted(words):
        phones = phones_of.get(key)
        lines.append(words[key] + ("\t" + " ".join(phones) if phones else "") + "\n")
    return "".join(lines)


def default_model_dir():
    try:
        run = subprocess.run(["pkg-config", "--variable=modeldir", "pocketsphinx"],
                             capture_output=True, text=True, check=False)
        if run.returncode == 0 and run.stdout.strip():
            return pathlib.Path(run.stdout.strip())
    except OSError:
        pass
    return FALLBACK_MODEL_DIR


def build(medicines, model_dir):
    """The file's text and its counts: distinct words, words the dictionary lacks."""
    dictionary, mdef = model_dir / DICTIONARY, model_dir / MODEL_DEFINITION
    for path in (dictionary, mdef):
        if not path.is_file():
            raise VocabularyError(f"{path} is missing (Debian: apt-get install pocketsphinx-en-us)")
    words = list_words(read_names(medicines))
    if not words:
        raise VocabularyError(f"{medicines}: no words")
    known, _ = read_dictionary(dictionary)
    phones_of = pronunciations(words, known, read_model_phones(mdef))
    return render(words, phones_of), len(words), len(phones_of)


def write_atomically(path, text):
    path.parent.mkdir(parents=True, exist_ok=True)
    handle, temporary = tempfile.mkstemp(dir=path.parent, prefix="." + path.name)
    try:
        with os.fdopen(handle, "w", encoding="utf-8", newline="\n") as out:
            out.write(text)
        os.chmod(temporary, 0o644)
        os.replace(temporary, path)
    except BaseException:
        os.unlink(temporary)
        raise


def main(argv=None):
    parser = argparse.ArgumentParser(
        description="Writes the dictation vocabulary from the medicine list and the speech "
        "model's dictionary.")
    parser.add_argument("--medicines", type=pathlib.Path, default=DEFAULT_MEDICINES)
    parser.add_argument("--model-dir", type=pathlib.Path)
    parser.add_argument("--output", type=pathlib.Path, default=DEFAULT_OUTPUT)
    args = parser.parse_args(argv)
    try:
        text, count, missing = build(args.medicines, args.model_dir or default_model_dir())
    except (VocabularyError, OSError) as error:
        print(f"make_speech_vocabulary: {error}", file=sys.stderr)
        return 1
    write_atomically(args.output, text)
    print(f"{count} words, {missing} of them missing from the dictionary, written to "
          f"{args.output}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
