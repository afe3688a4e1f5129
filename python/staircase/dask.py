"""Counts on Dask: summaries made on the workers, joined in order in a tree."""
