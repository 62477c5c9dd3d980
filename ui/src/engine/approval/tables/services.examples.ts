import type { Examples } from "../examples";

export const servicesExamples: Examples = {
  covers: [
    ["docker logs", "docker logs --tail=20 web"],
    ["docker compose ps", "docker compose ps -a"],
    ["kubectl get", "kubectl get pods"],
    ["kubectl logs", "kubectl logs web"],
    ["gh run", "gh run list"],
  ],
  asks: [
    // Commands that never end.
    ["docker logs", "docker logs -f web"],
    ["docker", "docker logs --follow web"],
    ["docker", "docker stats"],
    ["docker compose logs", "docker compose logs -f"],
    ["kubectl get", "kubectl get pods -w"],
    ["kubectl logs", "kubectl logs -f web"],
    ["gh run", "gh run watch 5"],
    ["docker compose ps", "docker compose up"],
  ],
  offers: [["docker compose ps", "docker compose ps", false]],
};
