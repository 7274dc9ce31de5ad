# plugcheck for Sensu Go: run once with sh where sensuctl is configured for your backend.
# Agents subscribed to "plugcheck" run it; they need the plugcheck-cli package installed. The
# plugin line's performance data (echo time, datagrams heard, peers) become metrics.
# Where plugcheck-watch.service runs, the check asks the watch instead of binding UDP port 4000:
# let the agent's user join the watch's group (adduser sensu plugcheck) and restart sensu-agent.
set -e
sensuctl check create plugcheck \
  --command '/usr/lib/nagios/plugins/check_plugcheck -w 0.2 -c 0.5' \
  --subscriptions plugcheck \
  --interval 60 \
  --timeout 10 \
  --publish \
  --output-metric-format nagios_perfdata
