"""The peer of the meter chain benchmark: scipy.signal.sosfilt over 10 s of 48 kHz noise with the
chain's three A-weighting sections (read from stdin as sos rows), timed like a user analysing a
recording would run it. Prints one line per repetition: samples per second of the thread's CPU
time, as Google Benchmark counts the chain's (on a core that other processes share, wall time
would charge their turns to the peer)."""
import sys
import time

import numpy as np
from scipy.signal import sosfilt


def main():
    repetitions = int(sys.argv[1]) if len(sys.argv) > 1 else 5
    sos = np.array([[float(v) for v in line.split()] for line in sys.stdin if line.strip()])
    if sos.shape != (3, 6):
        sys.exit("sosfilt_peer: expected three sos rows of six numbers on stdin")
    rng = np.random.default_rng(7)
    x = rng.uniform(-0.5, 0.5, 48000 * 10)
    sosfilt(sos, x)  # warm up
    for _ in range(repetitions):
        start = time.thread_time()
        sosfilt(sos, x)
        elapsed = time.thread_time() - start
        print(f"{x.size / elapsed:.6e}", flush=True)


if __name__ == "__main__":
    main()
