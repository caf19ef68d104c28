// The chase camera placed every frame, and the riding controls flying the
// cameras while the watched rider is not the local human: the chase camera
// orbits in view 3, the trackside or free camera turns, follows and flies
// in view 4. Angles in radians, lengths in feet, ticks of 1/128 s.
#pragma once
#include "globals/globals.h"

struct Terrain;
struct FrameLoopHooks;

extern float g_free_camera_speed;     // ft/s along the free camera's view, -100..100
extern int g_tv_follow;               // 1: the trackside camera follows the watched rider
extern float g_chase_center[3];       // frame body coordinates ("--chase-center")
extern float g_spectator_yaw, g_spectator_distance, g_spectator_height;
// What the last chase placement used, for the view log.
extern float g_chase_eye[3], g_chase_target[3];

// One tick of aiming: follow mode while g_tv_follow is set, else manual.
void game_camera_aim(TrackCamera *camera, const RiderControls *controls, const float target[3],
                     const float velocity[3], int snap);
// The same with the mode given (0 manual, 1 follow).
void game_camera_aim_mode(TrackCamera *camera, const RiderControls *controls,
                          const float target[3], const float velocity[3], int snap, int follow);
// Weighted mean ground height within radius r of (x, z); 0 without terrain.
float game_average_ground_height(const Terrain *terrain, float x, float z, float r);
// View 3: places the chase camera behind the watched rider and draws the view.
void game_chase_camera(void);
// The tick's controls in view 3 or 4 while the watched rider is not local.
void game_camera_tick(int view, const RiderControls *controls);
// Points the chase view, camera control and the free camera's placement at
// a race restart at these functions.
void camera_control_connect(FrameLoopHooks *hooks);
// Start values: spectator yaw 0, distance 10, height 5, follow off, speed 0.
void camera_control_reset(void);

// Pure parts, exposed for tests.
// Unit horizontal direction (x, z) from the target to the eye. back: the
// frame's third rotation column; velocity: the frame's (y ignored). dir
// holds the last direction and keeps it when the new one is zero or broken.
void game_chase_direction(int local, int rigid, const float back[3], const float velocity[3],
                          float yaw, float dir[2]);
// The camera the rider's next gate is bound to after `gates` passed, or -1.
int game_gate_camera(int gates);
// One tick of the free camera's throttle, brake, decay and flight.
void game_free_camera_fly(TrackCamera *camera, float *speed, const RiderControls *controls);
// Wraps an angle once by 2 pi into [-pi, pi].
float game_wrap_angle(float a);

// QV_VIEW_LOG=1: one log line per frame with the view's camera.
void camera_view_log_read_seam(void);
void camera_view_log(int view, int paused);
