import os
import sys

# The extension module is built into <build>/python; make it importable when
# pytest is run directly instead of through `make test`.
_build = os.environ.get("KAVELUNE_BUILD_DIR", os.path.join(os.path.dirname(__file__), "..", "..", "build"))
_py = os.path.abspath(os.path.join(_build, "python"))
if _py not in sys.path:
    sys.path.insert(0, _py)
