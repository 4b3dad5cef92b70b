#!/bin/bash
# One array task per row of the plan. Submit with the array sized to the plan's rows (lines
# that are neither blank nor start with "#"), at most 50 running at once:
#
#   rows=$(grep -cvE '^(#|[[:space:]]*$)' /shared/migration/people.tsv)
#   sbatch --array=0-$((rows - 1))%50 deploy/slurm/migrate.sbatch /shared/migration/people.tsv
#
# A task that fails (exit status 1: the row could not run, 3: some messages were not saved)
# is shown as FAILED by sacct; submitting the same rows again finishes them, each message once.
#SBATCH --job-name=vellumport-migrate
#SBATCH --cpus-per-task=2
#SBATCH --mem=1G
#SBATCH --time=08:00:00
#SBATCH --requeue
#SBATCH --output=slurm-%A_%a.out
set -euo pipefail

plan=${1:?usage: sbatch --array=0-N migrate.sbatch PLAN.tsv}
work=$(dirname "$plan")
mkdir -p "$work/reports" "$work/logs"
# The report is written beside the others under a name of its own, then moved into place, so
# a gathered report is never one cut short.
report="$work/reports/$SLURM_ARRAY_TASK_ID.json"
status=0
vellumport-cli migrate "$plan" --row "$SLURM_ARRAY_TASK_ID" --jobs 1 --json \
    --log-dir "$work/logs" > "$report.part" || status=$?
mv "$report.part" "$report"
exit "$status"
