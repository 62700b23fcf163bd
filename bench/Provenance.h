#pragma once

#include <string>

// Where a benchmark's figures come from, printed above them so that a table
// copied into a document carries it.

// The processor: /proc/cpuinfo's model name, family, model and stepping (or
// what of them the system gives), and the cores this process may run on.
std::string ProcessorDescription();

// The compiler that built this program and the plug-in's tree: the commit
// the build was configured from, marked "+changes" when the tree differed
// from it then.
std::string BuildDescription();
