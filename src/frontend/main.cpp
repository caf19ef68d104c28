// The program's entry: start-up, the frame loop, shutdown.
#include "frontend/frame_loop.h"
#include "frontend/startup.h"

int main(int argc, char **argv)
{
  int status = 0;
  if (game_startup(argc, argv, &status))
    frame_loop_run(&g_loop);
  return game_shutdown(status);
}
