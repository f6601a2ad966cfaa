// The entry of tonegrid: load the table, run the interactive phase, save.
#pragma once

int tonegrid_main(int argc, char** argv);
