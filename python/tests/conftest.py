import os
import sys

# The extension module is built into <build>/python; make it importable when
# pytest is run directly instead of through `make test`. The test-only
# module `_kavelune_test` lives beside it in <build>/python-test.
_build = os.environ.get("KAVELUNE_BUILD_DIR", os.path.join(os.path.dirname(__file__), "..", "..", "build"))
for _sub in ("python", "python-test"):
    _path = os.path.abspath(os.path.join(_build, _sub))
    if _path not in sys.path:
        sys.path.insert(0, _path)
