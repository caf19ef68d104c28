# Whole races in the built game, at real time: label "long" (ctest -L long
# runs them, -LE long leaves them out) and more time than the default.
# The names are the tests' full names; a name that matches none is ignored.
set_tests_properties(RobotRaceGame.EightRobotsStartedFromTheMenuAllFinishTwoLaps
  PROPERTIES LABELS long TIMEOUT 900)
set_tests_properties(HudAccept.TwoRobotRaceFromTheMenusEndsOnItsFinalResults
  PROPERTIES LABELS long TIMEOUT 900)
set_tests_properties(RaceThreadsGame.FortyRobotsFromTheMenuSameDigestAtEveryPoolSizeWindow
  PROPERTIES LABELS long TIMEOUT 900)
