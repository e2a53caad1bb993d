"""A folder from which ctest lists or runs a build's tests without writing into that build.

ctest writes Testing/Temporary/LastTest.log of the folder it is given, even with --show-only or
-N, and a listing or a run made while that folder's own run goes on (a check that runs as one of
its tests) would replace that run's log, which CI reads for the cases that skipped themselves.
The view is a copy of the build's CTestTestfile.cmake files in a folder of its own: the tests'
commands and working folders are absolute, so they run as from the build."""
import contextlib
import os
import shutil
import tempfile


@contextlib.contextmanager
def ctest_view(build_dir):
    """Yields the path of a view of build_dir's tests, removed afterwards."""
    with tempfile.TemporaryDirectory(prefix="ctest-view-") as copy:
        for folder, dirs, files in os.walk(build_dir):
            dirs[:] = [d for d in dirs if d not in ("CMakeFiles", "Testing")]
            if "CTestTestfile.cmake" in files:
                into = os.path.join(copy, os.path.relpath(folder, build_dir))
                os.makedirs(into, exist_ok=True)
                shutil.copyfile(os.path.join(folder, "CTestTestfile.cmake"), os.path.join(into, "CTestTestfile.cmake"))
        yield copy
