"""Prints the folder below PREFIX (relative to it) where this interpreter finds a package
installed under PREFIX: the one its sys.path already holds (Debian's /usr/lib/python3/dist-packages,
/usr/local/lib/python3.X/dist-packages), the user site for the user base (~/.local:
lib/python3.X/site-packages), a virtual environment's site-packages, and otherwise
lib/python3.X/site-packages, the layout Python's own installs use under a prefix.
Usage: python3 site_folder.py PREFIX"""

import os
import site
import sys


def relative(folder, prefix):
    return os.path.relpath(folder, prefix)


def folder_for(prefix):
    prefix = os.path.realpath(prefix)
    if site.ENABLE_USER_SITE is not False and prefix == os.path.realpath(site.getuserbase()):
        return relative(site.getusersitepackages(), site.getuserbase())
    on_path = {os.path.realpath(p) for p in sys.path if p}
    for folder in site.getsitepackages([prefix]):
        # Debian's list for a prefix holds PREFIX/local/... too: another prefix's folder.
        below_lib = os.path.relpath(folder, prefix).split(os.sep)[0] == "lib"
        if below_lib and os.path.realpath(folder) in on_path:
            return relative(folder, prefix)
    return os.path.join("lib", "python%d.%d" % sys.version_info[:2], "site-packages")


if __name__ == "__main__":
    print(folder_for(sys.argv[1]))
