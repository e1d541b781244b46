"""Process-wide start-up behaviour: each case runs in a fresh interpreter."""

import os
import subprocess
import sys
import textwrap

import pytest

import kavelune

_MODULE_DIR = os.path.dirname(os.path.abspath(kavelune.__file__))


def run_python(code, **env_overrides):
    env = {k: v for k, v in os.environ.items() if k not in ("BREVANT_PROFILER", "KAVELUNE_LOG")}
    env["PYTHONPATH"] = _MODULE_DIR
    env.update(env_overrides)
    return subprocess.run(
        [sys.executable, "-c", textwrap.dedent(code)], env=env, capture_output=True, text=True, timeout=120
    )


def test_import_writes_one_line_and_starts_no_thread():
    r = run_python(
        """
        import os
        before = len(os.listdir("/proc/self/task"))
        import kavelune
        print(before, len(os.listdir("/proc/self/task")))
        """
    )
    assert r.returncode == 0, r.stderr
    assert r.stderr == "Brevant profiler initialized: disabled\n"
    before, after = r.stdout.split()
    assert before == after == "1"


@pytest.mark.parametrize(
    "value, lines",
    [
        ("Yes", ["Brevant profiler initialized: enabled"]),
        (
            " true",
            [
                "Warning: Invalid BREVANT_PROFILER value ' true'. Expected: true/false, 1/0, yes/no, "
                "on/off. Profiler disabled by default.",
                "Brevant profiler initialized: disabled",
            ],
        ),
    ],
)
def test_profiler_switch_is_read_once_at_load(value, lines):
    r = run_python("import kavelune, importlib; importlib.reload(kavelune)", BREVANT_PROFILER=value)
    assert r.returncode == 0, r.stderr
    assert r.stderr.splitlines() == lines


def test_init_thread_pool_errors_retry_and_second_call():
    r = run_python(
        """
        import os, kavelune
        def error(**kw):
            try:
                kavelune.init_thread_pool(**kw)
            except Exception as e:
                return type(e).__name__ + ": " + str(e)
        bad = max(os.sched_getaffinity(0)) + 1
        print(error(core_ids=[]))
        print(error(num_threads=2, core_ids=[]))
        print(error(core_ids=[0, bad]))
        print(error(num_threads=-1))
        print(error(core_ids="0"))
        print(error(num_threads=3, core_ids=[0]))
        print(error())
        print(error(num_threads=2))
        print(bad)
        """
    )
    assert r.returncode == 0, r.stderr
    out = r.stdout.splitlines()
    bad = out[-1]
    assert out[:-1] == [
        "RuntimeError: CPU affinity core list is empty",
        "RuntimeError: CPU affinity core list is empty",
        f"RuntimeError: CPU core id {bad} is not available",
        "OverflowError: can't convert negative int to unsigned",
        "TypeError: argument 'core_ids': Can't extract `str` to `Vec`",
        "None",
        "RuntimeError: the shared thread pool has already been initialized",
        "RuntimeError: the shared thread pool has already been initialized",
    ]


def test_init_thread_pool_signature():
    assert kavelune.init_thread_pool.__text_signature__ == "(num_threads=None, core_ids=None)"


def test_invalid_log_directives_warn_once_and_env_level_applies():
    r = run_python("import kavelune", KAVELUNE_LOG="a=info,b=notalevel,c=debug")
    assert r.returncode == 0, r.stderr
    lines = r.stderr.splitlines()
    assert len(lines) == 2
    assert lines[1].startswith("kavel-log ignored invalid KAVELUNE_LOG directives: ")

    r = run_python(
        """
        import kavelune
        kavelune._log("INFO", "demo", "hidden by the bare level")
        kavelune._log("WARN", "demo", "shown")
        """,
        KAVELUNE_LOG="warn",
        NO_COLOR="1",
    )
    assert r.returncode == 0, r.stderr
    lines = r.stderr.splitlines()
    assert len(lines) == 2 and lines[1].endswith("  WARN demo: shown")


@pytest.mark.parametrize("owner, who", [(0, "process logger"), (1, "tracing subscriber")])
def test_host_owned_logging_warns_once(owner, who):
    r = run_python(
        f"""
        import ctypes, sys, warnings
        ctypes.CDLL(r"{kavelune.__file__}", mode=ctypes.RTLD_GLOBAL).kavel_log_claim_process_logging({owner})
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            import kavelune
        for w in caught:
            print(w.category.__name__, w.message)
        """
    )
    assert r.returncode == 0, r.stderr
    assert r.stdout.splitlines() == [
        f"RuntimeWarning Kavel logging is externally owned by the {who}; output and filtering follow the host"
    ]


def test_host_owned_logging_import_survives_warnings_as_errors():
    r = run_python(
        f"""
        import ctypes
        ctypes.CDLL(r"{kavelune.__file__}", mode=ctypes.RTLD_GLOBAL).kavel_log_claim_process_logging(0)
        import warnings
        warnings.simplefilter("error")
        import kavelune
        print("imported")
        """
    )
    assert r.returncode == 0, r.stderr
    assert r.stdout == "imported\n"
