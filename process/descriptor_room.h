// How many more descriptors the process may open, for a clear message when
// the limit (ulimit -n) leaves too few for what comes next.
#pragma once

namespace process {

// Opens up to `wanted` descriptors and closes them again: how many could be
// opened (`wanted` when there is room for all of them).
int FreeDescriptors(int wanted);

// The most descriptors the process may have open (ulimit -n), or -1 when
// there is no limit or it cannot be read.
long DescriptorLimit();

}  // namespace process
