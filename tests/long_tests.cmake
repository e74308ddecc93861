# The single tests that run longest (full-size tables written and read, sweeps over thread
# counts and schedules, dumps cut at every place) are started first, so that a parallel run
# does not wait on them at its end. Included by ctest after the tests are listed.
foreach(_t IN ITEMS
    ShenTable.TextTableConvertsToTheBinaryTable
    ShenTable.MissingOrDamagedBinaryTables
    HelmholtzTable.MissingPlaceholderOrDamagedFiles
    Readers/DumpSweepKinds.BrokenLengthMarkersAreRefused/Full
    Readers/DumpSweepKinds.CutAnywhereIsRefused/Full
    Readers/DumpSweepKinds.BrokenLengthMarkersAreRefused/Small
    Readers/DumpSweepKinds.CutAnywhereIsRefused/Small
    SinkSubSteps.PairOfSinksAccretingKeepsAngularMomentumAsOneSinkDoes
    DensitySets/DensityIterateThreads.SameResultsForEveryThreadCountAndSchedule/0
    DensitySets/DensityIterateThreads.SameResultsForEveryThreadCountAndSchedule/1
    DensitySets/DensityIterateThreads.SameResultsForEveryThreadCountAndSchedule/2
    DensitySets/DensityIterateThreads.SameResultsForEveryThreadCountAndSchedule/3
    StepThreads.StepsDoNotDependOnTheThreadCount)
  set_tests_properties(${_t} PROPERTIES COST 500)
endforeach()
