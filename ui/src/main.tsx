import { render } from 'preact';
import { LauncherApp } from './root/LauncherApp';
import './styles/foundation.css';
import './styles/components.css';
import './styles/root.css';
import './styles/auth.css';
import './styles/update.css';
import './styles/main.css';
import './styles/news.css';
import './styles/feedback.css';
import './styles/settings.css';
import './styles/security.css';

render(<LauncherApp />, document.getElementById('root')!);
