"""ns per call through the binding layer beside pybind11 for the same calls."""

import timeit

import _kavelune_bench as b


def ns_per_call(stmt, env, number=1_000_000, repeat=5):
    return min(timeit.repeat(stmt, globals=env, number=number, repeat=repeat)) / number * 1e9


def main():
    env = {"b": b, "c": b.Counter(), "p": b.PbCounter()}
    rows = [
        ("function, no arguments", "b.noop()", "b.pb_noop()"),
        ("method, two arguments", "c.add(1, 2)", "p.add(1, 2)"),
        ("method, two keywords", "c.add(a=1, b=2)", "p.add(a=1, b=2)"),
        ("field read", "c.value", "p.value"),
    ]
    print(f"{'call':<24}{'layer ns':>10}{'pybind11 ns':>13}{'ratio':>8}")
    for name, ours, theirs in rows:
        a = ns_per_call(ours, env)
        p = ns_per_call(theirs, env)
        print(f"{name:<24}{a:>10.1f}{p:>13.1f}{a / p:>8.2f}")


if __name__ == "__main__":
    main()
