// The building airflow test (run mode 3): classifies zone airflows with one tracer and
// writes the ".val" report.
#pragma once

namespace vexlar {

void BldgFlow();

// Whether the building test of run mode `mode` (3 the airflow test, 4 the pressurization
// test) cannot be made, with an ERROR that says why; asked before any result file is
// touched, so that an earlier run's report and results stay.
bool bldgTestDeclined(int mode);

}  // namespace vexlar
