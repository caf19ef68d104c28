// Program start-up, frame loop and shutdown.
#include "platform/zapl.h"

int main(int argc, char **argv)
{
  (void)argc;
  (void)argv;
  zapl_log("Quorvex version %s\n", "0.1");
  zapl_log(nullptr);
  return 0;
}
