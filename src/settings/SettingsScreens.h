#pragma once
// Hands the settings screens that lower subsystems open to them (the settings library lies
// above them). The start-up runs it before the root screen is built.
void registerSettingsScreens();
