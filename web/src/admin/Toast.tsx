// The console's toast for incoming messages.
import { MessageSquare } from 'lucide-react';

export interface IncomingToast {
  name: string;
  body: string;
}

export function Toast({ toast }: { toast: IncomingToast | null }) {
  return (
    <div className="toast-area" aria-live="polite">
      {toast && (
        <div className="toast" role="status">
          <MessageSquare size={18} aria-hidden="true" />
          <div>
            <strong>收到新消息</strong>
            <span className="toast-name">{toast.name}</span>
            <p>{toast.body}</p>
          </div>
        </div>
      )}
    </div>
  );
}
