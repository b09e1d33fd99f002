// Every service interface of the window layer back to its default.
#pragma once

void skel_reset_services();
