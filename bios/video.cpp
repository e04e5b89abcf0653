// The video state of the adapter, which every service of the machine shares.
#include "bios/video.h"

video_state g_video;
