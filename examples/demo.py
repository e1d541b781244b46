"""Kavelune demo: what the module can do today."""

import kavelune


def main() -> None:
    print(f"kavelune imported; scalar dtype = {kavelune.real_dtype()}")


if __name__ == "__main__":
    main()
