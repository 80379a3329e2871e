@echo off
rem Stands in for an installer: leaves a note beside itself.
echo Setup lief mit den Parametern: %* > setup-lief.txt
