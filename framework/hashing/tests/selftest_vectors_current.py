"""Checks that the checked-in self-test vectors are what scripts/gen-selftest-vectors produces
now: the generator runs into a temporary file, which must equal the .inc byte for byte."""
import os
import subprocess
import sys
import tempfile

source = os.environ.get("CASELOOM_SOURCE_DIR") or os.path.join(
    os.path.dirname(os.path.abspath(__file__)), "..", "..", "..")
generator = os.path.join(source, "scripts", "gen-selftest-vectors")
checked_in = os.path.join(source, "framework", "hashing", "selftests", "selftest_vectors.inc")

with tempfile.TemporaryDirectory() as folder:
    fresh = os.path.join(folder, "selftest_vectors.inc")
    subprocess.run([sys.executable, generator, fresh], check=True)
    with open(fresh, "rb") as f:
        generated = f.read()
with open(checked_in, "rb") as f:
    current = f.read()

if generated != current:
    print(f"{checked_in} is stale: run scripts/gen-selftest-vectors")
    sys.exit(1)
print("self-test vectors are current")
