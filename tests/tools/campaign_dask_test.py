#!/usr/bin/python3
"""tools/campaign-dask against real Dask clusters (LocalCluster, worker processes).

A few hundred short cases through Dask give the same results file as the local pool; a worker
killed in the middle of a campaign costs only the cases in flight there (the one it was running,
and one it had just finished whose result was not read yet), and every case is still reported
once. Usage: campaign_dask_test.py SIMULATOR FIRMWARE_DIR SOURCE_DIR
"""

import json
import os
import pathlib
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest

SIM, FIRMWARE, SOURCE = sys.argv[1:4]
DRIVER = os.path.join(SOURCE, "tools", "campaign-dask")


def write_campaign(folder, seeds, delay):
    """Two scenarios, one failing for the knob point that moves the duty."""
    (folder / "pass.yaml").write_text(f"name: pass\nsteps:\n  - delay: {delay}\n")
    (folder / "duty.yaml").write_text(
        "name: duty\nsteps:\n  - set-control: {part-id: pot, control: volts, value: 1.65}\n"
        "  - delay: 45ms\n  - expect-duty: {value: 50, tolerance: 2}\n")
    (folder / "c.yaml").write_text(
        f"name: short\nimages: {{main: {FIRMWARE}/nivara.elf}}\nscenarios: [pass.yaml, duty.yaml]\n"
        f"seeds: {seeds}\nknobs: [{{}}, {{adc-offset-lsb: 250}}]\ntimeout: 1s\n")


def results_without_host_times(path):
    lines = []
    for line in path.read_text().splitlines():
        result = json.loads(line)
        del result["wall_ms"]
        lines.append(json.dumps(result))
    return lines


class CampaignDask(unittest.TestCase):
    def setUp(self):
        self.folder = pathlib.Path(tempfile.mkdtemp(prefix="campaign-dask-"))

    def tearDown(self):
        shutil.rmtree(self.folder, ignore_errors=True)

    def run_in_folder(self, command, **kwargs):
        return subprocess.run(command, cwd=self.folder, capture_output=True, text=True,
                              check=False, **kwargs)

    def test_local_cluster_gives_the_local_pools_results(self):
        write_campaign(self.folder, "1..75", "2ms")  # 300 cases
        local = self.run_in_folder([SIM, "campaign", "c.yaml", "-j", "2", "--out", "local"])
        self.assertEqual(local.returncode, 3, local.stderr)
        dask = self.run_in_folder([DRIVER, "c.yaml", "--workers", "2", "--sim",
                                   SIM, "--out", "dask"])
        self.assertEqual(dask.returncode, 3, dask.stderr)
        local_results = results_without_host_times(self.folder / "local/results.jsonl")
        self.assertEqual(len(local_results), 300)
        self.assertEqual(results_without_host_times(self.folder / "dask/results.jsonl"),
                         local_results)
        for name in ("junit.xml", "pass-rate.png"):
            self.assertEqual((self.folder / "dask" / name).read_bytes(),
                             (self.folder / "local" / name).read_bytes(), name)

    def test_a_killed_worker_costs_only_its_running_case(self):
        from distributed import Client, LocalCluster

        write_campaign(self.folder, "1..10", "400ms")  # 40 cases
        # Logs each case as it starts, then runs it.
        wrapper = self.folder / "sim"
        wrapper.write_text(f'#!/bin/sh\n[ "$3" = --case ] && echo "$4" >> "{self.folder}/starts"\n'
                           f'exec {SIM} "$@"\n')
        wrapper.chmod(0o755)
        with LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                          dashboard_address=None) as cluster, Client(cluster) as client:
            driver = subprocess.Popen(
                [DRIVER, "c.yaml", "--scheduler", cluster.scheduler_address,
                 "--sim", str(wrapper), "--out", "out"], cwd=self.folder,
                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
            results = self.folder / "out/results.jsonl"
            deadline = time.monotonic() + 60
            while (not results.exists() or len(results.read_text().splitlines()) < 8) and \
                    time.monotonic() < deadline:
                time.sleep(0.05)
            # A worker in the middle of a case: the last case started is running somewhere.
            processing = {w: list(keys) for w, keys in client.processing().items() if keys}
            victim = next(iter(processing))
            pid = client.run(os.getpid, workers=[victim])[victim]
            reported_before = {json.loads(line)["id"] for line in results.read_text().splitlines()}
            os.kill(pid, signal.SIGKILL)
            # A run the lost worker had just launched logs its start a moment later; a case run
            # again elsewhere has its first start in the log already, so it is counted as well.
            time.sleep(0.2)
            in_flight = set((self.folder / "starts").read_text().split()) - reported_before
            out, err = driver.communicate(timeout=120)
        self.assertEqual(driver.returncode, 3, err)
        ids = [json.loads(line)["id"] for line in results.read_text().splitlines()]
        self.assertEqual(len(ids), 40)
        self.assertEqual(len(set(ids)), 40, "a case reported twice")
        starts = (self.folder / "starts").read_text().split()
        # Run again: the case the worker was running, and any it had finished whose result the
        # driver had not read yet (it lived in the lost worker's memory); never a reported one.
        again = {case for case in set(starts) if starts.count(case) > 1}
        self.assertGreaterEqual(len(again), 1)
        self.assertLessEqual(again, in_flight, f"run again: {again}, in flight: {in_flight}")
        self.assertTrue(all(starts.count(case) == 2 for case in again), starts)
        self.assertIn("campaign short: 40 cases", out)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
