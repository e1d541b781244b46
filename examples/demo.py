"""Kavelune demo: what the module can do today."""

import os

import kavelune


def main() -> None:
    print(f"kavelune imported; scalar dtype = {kavelune.real_dtype()}")

    # The shared worker pool can be configured once, before any model is
    # loaded; here two workers pinned to the first available CPU.
    first_cpu = min(os.sched_getaffinity(0))
    kavelune.init_thread_pool(num_threads=2, core_ids=[first_cpu])
    print(f"shared worker pool: 2 workers pinned to CPU {first_cpu}")
    try:
        kavelune.init_thread_pool()
    except RuntimeError as e:
        print(f"a second set-up is refused: {e}")

    # Several worlds that are not next to each other, in a chosen order.
    worlds = kavelune.DisjointIndices([3, 1, 3, 0])
    print(f"selected {len(worlds)} distinct worlds; geometry shape {kavelune.Shape.Mesh!r} = {int(kavelune.Shape.Mesh)}")

    # One line through the process log pipeline (stderr; KAVELUNE_LOG filters it).
    kavelune._log("INFO", "kavelune::demo", "worker pool ready")


if __name__ == "__main__":
    main()
