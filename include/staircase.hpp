// The whole library in one include: the counts, the reader and its bulk reads into a sink, the
// staircase and its scans, the reading kernels, the choice of kernel and scan, the counts in
// pieces and of text in blocks, and the version. Each header under staircase/ can be included alone
// instead.
#pragma once

#include "staircase/api.hpp"
#include "staircase/choice.hpp"
#include "staircase/count.hpp"
#include "staircase/kernel.hpp"
#include "staircase/pieces.hpp"
#include "staircase/plan.hpp"
#include "staircase/reader.hpp"
#include "staircase/sink.hpp"
#include "staircase/staircase.hpp"
#include "staircase/text_pieces.hpp"
#include "staircase/version.hpp"
